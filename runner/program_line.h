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
    std::vector<std::string> argv;  // argv[0] and the split argument text
};

// The program is the shortest leading part of the command, ending before a
// blank or at the end, that names an executable file (so a path holding
// blanks still works); the argument text is what follows that blank.  When
// none does, the reason the first word failed.
APIRET locateProgram(const std::string& command, ProgramCall& call);

// argv[0] as the shell passes it: the bare name "TAR.EXE" or "TAPE.EXE" for
// a path ending in one of them, except the path as written when the first
// argument is FILE or BLOCK; the path as written for any other program.
std::string argumentZero(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace runner
