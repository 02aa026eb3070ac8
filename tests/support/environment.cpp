// The environment builder: what is kept from this process, and the rule
// for the kit's variables.
#include "tests/support/environment.h"

#include <cstdlib>

namespace testsupport {

namespace {

// Kept from this process: where programs are found, and how the sanitizers
// of a sanitizer build report.
constexpr const char* kKept[] = {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

}  // namespace

bool isKitVariable(std::string_view name) {
    return name == "TAPE" || name == "HOME" || name.starts_with("XDG_") || name.starts_with("KOVRANEX_");
}

Environment::Environment() {
    for (const char* name : kKept)
        if (const char* value = std::getenv(name)) vars_[name] = value;
    if (!vars_.count("PATH")) vars_["PATH"] = "/usr/bin:/bin";
}

Environment::Environment(const Variables& vars) : Environment() {
    for (const auto& [name, value] : vars) set(name, value);
}

Environment::Environment(std::initializer_list<Variables::value_type> vars) : Environment() {
    for (const auto& [name, value] : vars) set(name, value);
}

Environment& Environment::set(const std::string& name, const std::string& value) {
    vars_[name] = value;
    return *this;
}

Environment& Environment::unset(const std::string& name) {
    vars_.erase(name);
    return *this;
}

const std::string* Environment::find(const std::string& name) const {
    auto it = vars_.find(name);
    return it == vars_.end() ? nullptr : &it->second;
}

std::vector<std::string> Environment::entries() const {
    std::vector<std::string> out;
    for (const auto& [name, value] : vars_) out.push_back(name + "=" + value);
    return out;
}

}  // namespace testsupport
