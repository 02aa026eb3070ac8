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

extern char** environ;

namespace testsupport {

PrivateHome::PrivateHome() : owner_(getpid()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kovranex-home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a private home in " + pattern);
    path_ = pattern;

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
    const std::pair<const char*, const char*> places[] = {{"HOME", "home"},
                                                          {"XDG_CONFIG_HOME", "config"},
                                                          {"XDG_DATA_HOME", "data"},
                                                          {"XDG_STATE_HOME", "state"},
                                                          {"XDG_CACHE_HOME", "cache"}};
    for (const auto& [name, dir] : places) {
        std::string place = path_ + "/" + dir;
        mkdir(place.c_str(), 0700);
        before_.emplace(name, std::nullopt);
        setenv(name, place.c_str(), 1);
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
