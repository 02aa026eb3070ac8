// TAPE.EXE's words that copy a tape file out and in: READ writes the
// records of the tape file the tape stands in, from where it stands to
// its tape mark, to standard output, as dd of the non-rewinding device
// does; APPEND writes standard input after the last tape file as a tape
// file of its own.
#pragma once

#include <iosfwd>

#include "kit/media/tape_medium.h"

namespace kit::tape {

// The records to data, each as it is, the tape left after the mark; what
// it did on err, as data holds what it read.  An exit code.
int copyTapeFileOut(media::TapeMedium& tape, std::ostream& data, std::ostream& err);

// data, to its end, at the end of the recorded data in records of
// kCopyRecord bytes (the last as long as what is left, in fixed block mode
// filled with zeros to whole blocks), closed by a tape mark.  An exit code.
int appendTapeFile(media::TapeMedium& tape, std::istream& data, std::ostream& out, std::ostream& err);

// The records APPEND writes: TAR.EXE's own default, 20 x 512 bytes.
inline constexpr size_t kCopyRecord = 10240;

}  // namespace kit::tape
