// The quick read of -x and -d with a tape directory: the latest copy of
// each selected name, looked up in the directory, read where it lies and
// nowhere else.  Whatever in the directory the tape does not bear out is
// said, and that tape file (or the whole tape, for a directory that is no
// use) is read from its start instead: never a wrong member handed on,
// never one left out without a word.
#pragma once

#include "kit/tar/tape_scan.h"

namespace kit::tar {

void readThroughDirectory(TarRun& run, MemberHandler& handler);

// Whether the options ask for fewer members than the whole tape holds.
bool narrowSelection(const TarOptions& options);

}  // namespace kit::tar
