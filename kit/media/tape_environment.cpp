// The tape's environment read from the process, and the places it names.
#include "kit/media/tape_environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kit::media {

namespace {

// Gathers the tape settings of the process into one TapeEnvironment, whose path methods then work
// from the stored strings alone. An unset variable and an empty one both arrive as an empty
// string, which is what sends the path methods to their defaults. The capacity and queue texts are
// kept raw; the capacity becomes a number only in parseCapacity.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// $HOME, else the user's home in the password database: without either
// the default places would be taken from the root directory.
std::string homeDirectory() {
    std::string home = env("HOME");
    if (!home.empty()) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 where the system names no limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry, *found = nullptr;
    // No entry for the user is a return of 0 with found null, so both are tested. pw_dir points
    // into buffer and is copied into the result before buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "";
}

}  // namespace

TapeEnvironment TapeEnvironment::fromProcess() {
    TapeEnvironment e;
    e.tape = env("TAPE");
    e.dataHome = env("XDG_DATA_HOME");
    e.stateHome = env("XDG_STATE_HOME");
    e.home = homeDirectory();
    e.capacityText = env("KOVRANEX_TAPE_CAPACITY");
    e.queueText = env("KOVRANEX_TAPE_QUEUE");
    std::string wait = env("KOVRANEX_TAPE_WAIT_MS");
    // Unset keeps the default wait; text that is no number becomes 0.
    if (!wait.empty()) e.waitMs = std::atoi(wait.c_str());
    return e;
}

std::string TapeEnvironment::devicePath() const {
    if (!tape.empty()) return tape;
    std::string base = !dataHome.empty() ? dataHome : home + "/.local/share";
    return base + "/kovranex/tape.tap";
}

std::string TapeEnvironment::stateDirectory() const { return !stateHome.empty() ? stateHome : home + "/.local/state"; }

bool parseCapacity(const std::string& text, std::optional<uint64_t>& out) {
    // out is left as it was, so a caller's empty optional goes on meaning no limit.
    if (text.empty()) return true;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // strtoull would turn "-5" into a huge value instead of refusing it, hence the look at the
    // sign; "10k" stops at the k and is refused.
    if (errno != 0 || *end != '\0' || text[0] == '-' || value == 0) return false;
    out = value;
    return true;
}

}  // namespace kit::media
