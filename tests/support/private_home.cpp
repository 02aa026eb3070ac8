// The private home of a test or benchmark process.
#include "tests/support/private_home.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "tests/support/environment.h"

// Points the process's environment into a fresh temporary directory for as long as a PrivateHome
// lives. The constructor makes the directory tree first, then takes the kit's variables out of the
// environment, then points those in kPlaces into the tree; before_ collects the earlier values on
// the way. The destructor deletes the tree and plays before_ back.
extern char** environ;

namespace testsupport {

namespace {

// The variables pointed into the private directory, and their places in it.
constexpr std::pair<const char*, const char*> kPlaces[] = {{"HOME", "home"},
                                                           {"XDG_CONFIG_HOME", "config"},
                                                           {"XDG_DATA_HOME", "data"},
                                                           {"XDG_STATE_HOME", "state"},
                                                           {"XDG_CACHE_HOME", "cache"}};

}  // namespace

PrivateHome::PrivateHome() : owner_(getpid()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kovranex-home-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so pattern is the real path
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a private home in " + pattern);
    path_ = pattern;
    for (const auto& [name, dir] : kPlaces) {
        if (mkdir((path_ + "/" + dir).c_str(), 0700) != 0) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
            throw std::runtime_error("cannot make " + path_ + "/" + dir);
        }
    }

    // The names are copied out first, because unsetenv during the walk would shift the environ
    // array under the loop.
    std::vector<std::string> names;
    for (char** e = environ; *e; ++e) {
        std::string_view entry = *e;
        std::string_view name = entry.substr(0, entry.find('='));
        if (isKitVariable(name)) names.emplace_back(name);
    }
    for (const std::string& name : names) {
        before_[name] = std::getenv(name.c_str());
        unsetenv(name.c_str());
    }
    for (const auto& [name, dir] : kPlaces) {
        // emplace leaves an entry saved by the loop above alone, so an old HOME survives; a
        // variable that was not set gets nullopt, which the destructor turns into unsetenv.
        before_.emplace(name, std::nullopt);
        setenv(name, (path_ + "/" + dir).c_str(), 1);
    }
}

PrivateHome::~PrivateHome() {
    if (getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    for (const auto& [name, value] : before_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

}  // namespace testsupport
