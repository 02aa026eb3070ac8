// Opening the destination's directories with O_NOFOLLOW, one part at a time.
#include "kit/tar/disk/destination_tree.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace kit::tar {

namespace {

// With O_PATH a descriptor only marks a place for the *at calls, so a directory needs no read
// permission to be opened here.
constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Runs only after an open has failed, to word the message; it decides nothing about access.
std::string blocked(int dir, const std::string& part) {
    struct stat st;
    if (fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return "refused: the symbolic link " + part + " lies in its path";
    return part + " in its path is not a directory";
}

}  // namespace

bool DestinationTree::reroot(bool absolute, std::string& why) {
    if (root_.ok() && absolute == absolute_) return true;
    // The cached levels hang below the old root, and equal part names would wrongly match under
    // the new one.
    chain_.clear();
    absolute_ = absolute;
    root_.reset(open(absolute ? "/" : ".", kDirFlags & ~O_NOFOLLOW));
    if (!root_.ok()) {
        why = std::string("cannot open the destination: ") + std::strerror(errno);
        return false;
    }
    return true;
}

int DestinationTree::walk(const std::vector<std::string>& parts, size_t count, bool create, std::string& why) {
    // Keeps the levels shared with the previous walk: after a/b/c, a request for a/b/d keeps two,
    // closes c and opens only d.
    size_t same = 0;
    while (same < chain_.size() && same < count && chain_[same].part == parts[same]) ++same;
    chain_.resize(same);
    int dir = same ? chain_.back().fd.get() : root_.get();
    for (size_t i = same; i < count; ++i) {
        const std::string& part = parts[i];
        Fd next(openat(dir, part.c_str(), kDirFlags));
        if (!next.ok() && errno == ENOENT && create) {
            // EEXIST means the name appeared since the failed open; the second open, still
            // O_NOFOLLOW, decides whether it is usable.
            if (mkdirat(dir, part.c_str(), 0777) != 0 && errno != EEXIST) {
                why = "cannot make the directory " + part + ": " + std::strerror(errno);
                return -1;
            }
            next.reset(openat(dir, part.c_str(), kDirFlags));
        }
        if (!next.ok()) {
            why = errno == ELOOP || errno == ENOTDIR ? blocked(dir, part)
                                                     : "cannot open " + part + ": " + std::strerror(errno);
            return -1;
        }
        // Taken before the move empties next; chain_ owns the descriptor, so callers must not
        // close the returned number.
        dir = next.get();
        chain_.push_back(Level{part, std::move(next)});
    }
    return dir;
}

int DestinationTree::parentOf(const SplitName& name, std::string& why) {
    if (!reroot(name.absolute, why)) return -1;
    // Stops before the last part, so a/b/c opens a and b; the empty test keeps size() - 1 from
    // wrapping.
    return walk(name.parts, name.parts.empty() ? 0 : name.parts.size() - 1, true, why);
}

Fd DestinationTree::openParent(const SplitName& name, std::string& why) {
    if (!reroot(name.absolute, why)) return Fd();
    int dir = walk(name.parts, name.parts.empty() ? 0 : name.parts.size() - 1, false, why);
    if (dir < 0) return Fd();
    // Duplicated so that the caller's descriptor outlives later changes to chain_.
    return Fd(fcntl(dir, F_DUPFD_CLOEXEC, 0));
}

}  // namespace kit::tar
