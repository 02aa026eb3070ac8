// A program line of a script: which program it names and the argument
// vector it gets, the same vector the shell passes when it runs the command
// itself.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace runner {

struct ProgramCall {
    std::string path;               // the program as the line writes it
    std::string file;               // its host file
    std::vector<std::string> argv;  // argv[0] (platform::kitArgumentZero) and the split argument text
};

// The program is the shortest leading part of the command, ending before a
// blank or at the end, that names an executable file (so a path holding
// blanks still works); the argument text is what follows that blank.  When
// none does, the reason the first word failed.
APIRET locateProgram(const std::string& command, ProgramCall& call);

}  // namespace runner
