// The st driver's two device nodes for each drive: the rewinding one (st0,
// st0l, ...: minor number bit 7 clear), which rewinds the tape at every
// close and so undoes every move between two runs, and its non-rewinding
// twin (nst0, ...), the one the kit uses.  The rule is decided here once:
// by the device number where it can be had (a local node), else by the
// name (a device on another host, refused before the host is asked).
#pragma once

#include <sys/types.h>

#include <string>

#include "kit/media/tape_medium.h"

namespace kit::media {

bool rewindingDeviceNumber(dev_t device);
bool rewindingDeviceName(const std::string& path);
// The refusal, with the name to use instead; device as TAPE names it
// (host:path for a remote one).
TapeResult rewindingDeviceRefused(const std::string& device);

}  // namespace kit::media
