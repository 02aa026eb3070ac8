// Finding the program of a script line and building its argument vector.
#include "program_line.h"

#include "platform/argv_split.h"
#include "platform/kit_program.h"
#include "platform/programs.h"

namespace runner {

// Finds where the program name ends and the arguments begin by trying longer and longer leading
// parts of the command. For "MY PROG.EXE a b" it tries "MY", then "MY PROG.EXE", and splits "a b"
// into arguments.  The call is filled in only on success.
APIRET locateProgram(const std::string& command, ProgramCall& call) {
    APIRET firstFailure = NO_ERROR;
    size_t end = command.find(' ');
    while (true) {
        std::string path = command.substr(0, end);
        std::string file;
        APIRET rc = path.empty() ? ERROR_FILE_NOT_FOUND : platform::resolveProgram(path, file);
        if (rc == NO_ERROR) {
            std::string text = end == std::string::npos ? "" : command.substr(end + 1);
            std::vector<std::string> arguments = platform::splitArguments(text);
            call.path = path;
            call.file = file;
            call.argv.assign(1, platform::kitArgumentZero(path.c_str(), text.c_str()));
            call.argv.insert(call.argv.end(), arguments.begin(), arguments.end());
            return NO_ERROR;
        }
        // Later tries include argument text, so the first word's failure is the one to report.
        if (firstFailure == NO_ERROR) firstFailure = rc;
        if (end == std::string::npos) return firstFailure;
        end = command.find(' ', end + 1);
    }
}

}  // namespace runner
