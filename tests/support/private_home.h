// Keeps a test or benchmark process off its user's files: the kit's
// variables removed from its environment, and HOME and the XDG directories
// pointed at a private temporary directory, removed again at the end.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

namespace testsupport {

class PrivateHome {
public:
    // Throws std::runtime_error when the directory cannot be made.
    PrivateHome();
    // Removes the directory, in the process that made it only (a forked
    // child that exits leaves it to its parent), and puts back the
    // environment as it was.
    ~PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    // The directory: HOME is home/ in it, the XDG directories config/,
    // data/, state/ and cache/.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    pid_t owner_;
    std::map<std::string, std::optional<std::string>> before_;  // what the variables changed were
};

}  // namespace testsupport
