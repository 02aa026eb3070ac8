// DosExecPgm: the argument block, the program file, the child's start.
#include <cstring>

#include "argv_split.h"
#include "backend.h"
#include "drive_model.h"
#include "programs.h"

using namespace platform;

// Splits the argument block into a child's argument list, finds the program file and hands both to
// the backend. The child gets the default drive's current directory, and the backend's outcome
// supplies the return code and the result codes. On failure the program's name, cut to fit, goes
// into failName.
APIRET DosExecPgm(char* failName, LONG failNameLength, ULONG flags, const char* args, const char* env,
                  RESULTCODES* result, const char* program) {
    (void)flags;
    (void)env;
    if (result) *result = RESULTCODES{0, 0};
    if (failName && failNameLength > 0) failName[0] = '\0';
    if (!args || !program) return ERROR_INVALID_PARAMETER;

    ChildRequest request;
    std::string name = args;
    // The block must hold two strings end to end: for "prog", a zero, then "a b", the name has 4
    // characters and the arguments start at 5.
    const char* text = args + name.size() + 1;
    // A line end would be a second command in any script made of this one.
    if (strpbrk(name.c_str(), "\r\n") || strpbrk(text, "\r\n")) return ERROR_INVALID_PARAMETER;
    request.argv.push_back(name);
    for (auto& word : splitArguments(text)) request.argv.push_back(std::move(word));
    request.cwd = drives().hostCurrentDir();

    APIRET rc = resolveProgram(program, request.file);
    if (rc == NO_ERROR) {
        ChildOutcome outcome = backend().runChild(request);
        rc = outcome.rc;
        if (result) *result = RESULTCODES{outcome.terminate, outcome.result};
    }
    if (rc != NO_ERROR && failName && failNameLength > 0) {
        strncpy(failName, program, failNameLength - 1);
        failName[failNameLength - 1] = '\0';
    }
    return rc;
}
