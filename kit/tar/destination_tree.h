// The directories extraction writes into, opened part by part from the
// current directory (or from / for absolute names) without ever following
// a symbolic link, made where missing, and kept open while the members
// that follow stay in them.
#pragma once

#include <string>
#include <vector>

#include "kit/common/fd.h"
#include "kit/tar/disk/names.h"

namespace kit::tar {

class DestinationTree {
public:
    // The directory that holds name's last part, or -1 with the reason
    // when a part of the way is a symbolic link or no directory.  The
    // descriptor stays valid until the next call.
    int parentOf(const SplitName& name, std::string& why);
    // A descriptor of the caller's own on that directory; nothing is made.
    Fd openParent(const SplitName& name, std::string& why);

private:
    struct Level {
        std::string part;
        Fd fd;
    };
    bool reroot(bool absolute, std::string& why);
    int walk(const std::vector<std::string>& parts, size_t count, bool create, std::string& why);

    bool absolute_ = false;
    Fd root_;
    std::vector<Level> chain_;
};

}  // namespace kit::tar
