// Owner names, extended attributes, data regions.
#include "kit/tar/disk/disk_info.h"

#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kit::tar {

// Looks up owners and inspects files beyond what stat tells. Owners fills four maps as names and
// numbers are first asked for, misses included, so a repeated question does not go back to the
// system. readXattrs lists the attribute names and then fetches each value, through the descriptor
// if there is one, else by path. dataRegions seeks from data to hole through a file, and unchanged
// compares earlier stat values with new ones.
const std::string& Owners::userName(uid_t uid) {
    auto it = users_.find(uid);
    if (it != users_.end()) return it->second;
    const passwd* pw = getpwuid(uid);
    // getpwuid may reuse its result on the next call, so the name is copied into the map. The
    // reference returned stays valid as the map grows, since rehashing moves no elements.
    return users_[uid] = pw ? pw->pw_name : "";
}

const std::string& Owners::groupName(gid_t gid) {
    auto it = groups_.find(gid);
    if (it != groups_.end()) return it->second;
    const group* gr = getgrgid(gid);
    return groups_[gid] = gr ? gr->gr_name : "";
}

uid_t Owners::userId(const char* name, uid_t fallback) {
    if (!name || !*name) return fallback;
    auto it = userIds_.find(name);
    if (it == userIds_.end()) {
        const passwd* pw = getpwnam(name);
        // -1 records that the name does not exist here. The fallback itself is not stored, because
        // the next call with this name may bring a different one.
        it = userIds_.emplace(name, pw ? pw->pw_uid : static_cast<uid_t>(-1)).first;
    }
    return it->second == static_cast<uid_t>(-1) ? fallback : it->second;
}

gid_t Owners::groupId(const char* name, gid_t fallback) {
    if (!name || !*name) return fallback;
    auto it = groupIds_.find(name);
    if (it == groupIds_.end()) {
        const group* gr = getgrnam(name);
        it = groupIds_.emplace(name, gr ? gr->gr_gid : static_cast<gid_t>(-1)).first;
    }
    return it->second == static_cast<gid_t>(-1) ? fallback : it->second;
}

namespace {

ssize_t listNames(int fd, const std::string& path, char* buffer, size_t size) {
    return fd >= 0 ? flistxattr(fd, buffer, size) : llistxattr(path.c_str(), buffer, size);
}

ssize_t valueOf(int fd, const std::string& path, const char* name, void* buffer, size_t size) {
    return fd >= 0 ? fgetxattr(fd, name, buffer, size) : lgetxattr(path.c_str(), name, buffer, size);
}

bool unsupported(int e) { return e == ENOTSUP || e == ENOSYS; }

}  // namespace

int readXattrs(int fd, const std::string& path, Xattrs& out) {
    out.clear();
    std::string names;
    for (;;) {
        ssize_t n = listNames(fd, path, nullptr, 0);
        if (n < 0) return unsupported(errno) ? 0 : errno;
        if (n == 0) return 0;
        names.resize(static_cast<size_t>(n));
        n = listNames(fd, path, names.data(), names.size());
        if (n >= 0) {
            names.resize(static_cast<size_t>(n));
            break;
        }
        // ERANGE means the list grew between asking its size and reading it, so the loop asks for
        // the size again.
        if (errno != ERANGE) return errno;
    }
    for (size_t at = 0; at < names.size();) {
        // The names lie end to end, each closed by a NUL, so building from c_str() takes exactly
        // one and the step is its length plus 1.
        std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (name.empty()) continue;
        std::string value;
        for (;;) {
            ssize_t n = valueOf(fd, path, name.c_str(), nullptr, 0);
            if (n < 0) {
                if (errno == ENODATA) break;  // gone meanwhile
                return errno;
            }
            value.resize(static_cast<size_t>(n));
            n = valueOf(fd, path, name.c_str(), value.data(), value.size());
            if (n >= 0) {
                value.resize(static_cast<size_t>(n));
                out.emplace_back(name, value);
                break;
            }
            if (errno != ERANGE) return errno;
        }
    }
    std::sort(out.begin(), out.end());
    return 0;
}

std::vector<std::pair<off_t, off_t>> dataRegions(int fd, off_t size) {
    std::vector<std::pair<off_t, off_t>> regions;
    off_t at = 0;
    bool hole = false;
    while (at < size) {
        // With size 12288 and data only from 4096 to 8192, the first pass records (4096, 4096);
        // the second starts at 8192, gets ENXIO and so notes the hole at the end.
        off_t data = lseek(fd, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) {  // nothing but a hole to the end
                hole = true;
                break;
            }
            return {};
        }
        off_t end = lseek(fd, data, SEEK_HOLE);
        if (end < 0) return {};
        if (end > size) end = size;
        if (data > at) hole = true;
        if (end > data) regions.emplace_back(data, end - data);
        at = end;
    }
    lseek(fd, 0, SEEK_SET);
    // Reaching the end without a hole means a dense file, or one of size 0, for which the loop
    // never ran.
    if (!hole && at >= size) return {};
    if (regions.empty()) regions.emplace_back(size, 0);
    return regions;
}

bool unchanged(int64_t size, const timespec& mtime, const timespec& ctime, const struct stat& st) {
    // Setting mtime back after a write still moves ctime, so both are compared, down to the
    // nanosecond.
    return size == static_cast<int64_t>(st.st_size) && mtime.tv_sec == st.st_mtim.tv_sec &&
           mtime.tv_nsec == st.st_mtim.tv_nsec && ctime.tv_sec == st.st_ctim.tv_sec &&
           ctime.tv_nsec == st.st_ctim.tv_nsec;
}

}  // namespace kit::tar
