// Finding the program file of a command: PATH for bare names, else the drive model.
#include "programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "drive_model.h"
#include "return_codes.h"

namespace platform {

namespace {

// Turns the name a command gives into the host path of an executable file. A name with a
// backslash, slash or colon goes through the drive model, while a bare one is joined to the PATH
// directories in turn until one passes the checks for existence, not being a directory and execute
// permission.
APIRET checkExecutable(const std::string& host) {
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return rcOfErrno(errno, ERROR_FILE_NOT_FOUND);
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (access(host.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
    return NO_ERROR;
}

}  // namespace

APIRET resolveProgram(const std::string& name, std::string& host) {
    if (name.empty()) return ERROR_FILE_NOT_FOUND;
    bool bare = name.find_first_of("\\/:") == std::string::npos;
    if (!bare) {
        if (APIRET rc = drives().translate(name, host)) return rc;
        return checkExecutable(host);
    }
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    APIRET first = ERROR_FILE_NOT_FOUND;
    size_t start = 0;
    // The test is <= so that a PATH ending in a colon still yields its empty last entry.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // An empty entry stands for the current directory: "/bin::/usr/bin" also tries "./NAME".
        std::string candidate = end > start ? dirs.substr(start, end - start) : std::string(".");
        candidate += '/';
        candidate += name;
        APIRET rc = checkExecutable(candidate);
        if (rc == NO_ERROR) {
            host = candidate;
            return NO_ERROR;
        }
        // A file that is there but cannot be run is the better reason, so a later "not found" does
        // not replace it.
        if (rc == ERROR_ACCESS_DENIED) first = rc;
        start = end + 1;
    }
    return first;
}

}  // namespace platform
