// The tape's environment read from the process, and the places it names.
#include "kit/media/tape_environment.h"

#include <cerrno>
#include <cstdlib>

namespace kit::media {

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

TapeEnvironment TapeEnvironment::fromProcess() {
    TapeEnvironment e;
    e.tape = env("TAPE");
    e.dataHome = env("XDG_DATA_HOME");
    e.stateHome = env("XDG_STATE_HOME");
    e.home = env("HOME");
    e.capacityText = env("KOVRANEX_TAPE_CAPACITY");
    std::string wait = env("KOVRANEX_TAPE_WAIT_MS");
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
    if (text.empty()) return true;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || text[0] == '-' || value == 0) return false;
    out = value;
    return true;
}

}  // namespace kit::media
