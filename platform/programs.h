// Finding the program file a command names.
#pragma once

#include <string>

#include "platform.h"

namespace platform {

// The host file of a program name: a bare name (no drive, no separator) is
// looked up on PATH, anything else goes through the drive model.  Fails
// with the reason when there is no such executable file.
APIRET resolveProgram(const std::string& name, std::string& host);

}  // namespace platform
