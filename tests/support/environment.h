// The environment a test or a benchmark gives a program it starts: built
// by the caller, with nothing of the kit's taken from this process.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// The kit's own variables, which only the caller may give a program: TAPE,
// HOME, every XDG_* and every KOVRANEX_*.
bool isKitVariable(std::string_view name);

class Environment {
public:
    using Variables = std::map<std::string, std::string>;

    // What a program needs from outside, taken from this process: PATH and
    // the sanitizers' options.  Nothing else, and nothing of the kit's.
    Environment();
    // The same with vars set over it; a fixture's map of variables converts.
    Environment(const Variables& vars);
    Environment(std::initializer_list<Variables::value_type> vars);

    Environment& set(const std::string& name, const std::string& value);
    Environment& unset(const std::string& name);
    // The value of name, or nullptr when it is not set.
    const std::string* find(const std::string& name) const;

    const Variables& variables() const { return vars_; }
    // NAME=value, one string a variable.
    std::vector<std::string> entries() const;

private:
    Variables vars_;
};

}  // namespace testsupport
