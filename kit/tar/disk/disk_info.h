// What TAR.EXE asks of the disk beyond stat: owner and group names, the
// extended attributes of a file, the data regions of a sparse file, and
// whether a file is as it was.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kit::tar {

// Names for numbers and numbers for names, each looked up once.
class Owners {
public:
    const std::string& userName(uid_t uid);
    const std::string& groupName(gid_t gid);
    // The number a name has here, or fallback when it has none.
    uid_t userId(const char* name, uid_t fallback);
    gid_t groupId(const char* name, gid_t fallback);

private:
    std::unordered_map<uid_t, std::string> users_;
    std::unordered_map<gid_t, std::string> groups_;
    std::unordered_map<std::string, uid_t> userIds_;
    std::unordered_map<std::string, gid_t> groupIds_;
};

using Xattrs = std::vector<std::pair<std::string, std::string>>;

// The extended attributes (ACLs among them, as system.posix_acl_*) of an
// open file, or of a path without following a symbolic link when fd is
// -1.  Sorted by name.  Returns 0 or errno; a file system without them
// gives none.
int readXattrs(int fd, const std::string& path, Xattrs& out);

// The data regions (offset, length) of a file with holes, (size, 0) alone
// for a file that is all hole; empty when the file has none or the file
// system cannot say.
std::vector<std::pair<off_t, off_t>> dataRegions(int fd, off_t size);

// Whether a file found with size, mtime and ctime is so still as st finds
// it: a write to it or a change of its status moves one of them.
bool unchanged(int64_t size, const timespec& mtime, const timespec& ctime, const struct stat& st);

}  // namespace kit::tar
