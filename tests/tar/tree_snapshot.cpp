// Taking and comparing snapshots.
#include "tests/tar/tree_snapshot.h"

#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/tar/tar_fixture.h"

namespace tartest {

namespace {

// Records a directory tree as a map from relative path to named aspects, all held as text, and
// lists where two such maps differ. snapshotTree lets walk visit the tree from "." down, with
// contents, xattrs and aclText supplying the costlier aspects. The walk also gathers the names
// that share an inode, and the links aspect can be filled in only after it, when the groups are
// complete. snapshotDifferences works on the finished maps alone and never touches the disk.
constexpr size_t kBlock = 4096;

// Blanks, backslashes and bytes outside printable ASCII become codes: "a b" turns into a\x20b.
// Names therefore stay on one line and can be joined with blanks without ambiguity.
std::string escaped(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x21 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        }
    }
    return out;
}

// The contents as its non-zero blocks (FNV-1a of each block's offset and
// bytes), read from the data regions alone; and whether the file takes no
// more room than those blocks (its holes kept).
void contents(const std::string& path, const struct stat& st, std::map<std::string, std::string>& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // The holes aspect is not set in this case, so it shows as a difference too against a file
        // that could be read.
        out["data"] = "unreadable";
        return;
    }
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
    };
    std::vector<char> buffer(1 << 16);
    uint64_t nonZero = 0;
    for (off_t at = 0; at < st.st_size;) {
        // Fails when no data is left after at, which is how a hole at the end of the file, or a
        // file that is all hole, ends the loop.
        off_t data = lseek(fd, at, SEEK_DATA);
        if (data < 0) break;
        off_t end = lseek(fd, data, SEEK_HOLE);
        if (end < 0 || end > st.st_size) end = st.st_size;
        // Rounds down to a block boundary so that blocks are cut at the same places wherever the
        // data region starts: data at 5000 is read from 4096.
        for (off_t pos = data / kBlock * kBlock; pos < end;) {
            ssize_t n = pread(fd, buffer.data(), buffer.size(), pos);
            if (n <= 0) break;
            for (ssize_t b = 0; b < n; b += kBlock) {
                // The last block may be short: a file of 5000 bytes has blocks of 4096 and 904.
                size_t len = std::min<size_t>(kBlock, static_cast<size_t>(n - b));
                // A block of zeros counts neither in the hash nor in nonZero, whether it was
                // stored or read from a hole.
                if (std::all_of(buffer.data() + b, buffer.data() + b + len, [](char c) { return c == 0; })) continue;
                off_t offset = pos + b;
                // With the offset in the hash, the same block moved to another place gives a
                // different result.
                mix(&offset, sizeof offset);
                mix(buffer.data() + b, len);
                nonZero += len;
            }
            pos += n;
        }
        at = end;
    }
    close(fd);
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    out["data"] = text;
    // st_blocks counts units of 512 bytes, whatever the file system's own block size.
    uint64_t allocated = static_cast<uint64_t>(st.st_blocks) * 512;
    // Leaves 1 MiB of slack for how the file system allocates: a file with 4096 non-zero bytes may
    // take up to 1,052,672. Smaller holes that were filled in can therefore still count as kept.
    out["holes"] = allocated <= nonZero + (1u << 20) ? "kept" : "filled";
}

void xattrs(const std::string& path, std::map<std::string, std::string>& out) {
    std::vector<char> names(65536);
    ssize_t n = llistxattr(path.c_str(), names.data(), names.size());
    for (ssize_t at = 0; n > 0 && at < n; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
        std::string name = names.data() + at;
        if (name.rfind("system.posix_acl_", 0) == 0) continue;  // the ACLs are their own aspect
        std::vector<char> value(65536);
        ssize_t v = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        // Values may be binary, hence the escaping. One that cannot be read is recorded as empty,
        // so the name is still compared.
        out["xattr." + escaped(name)] = escaped(std::string(value.data(), v > 0 ? static_cast<size_t>(v) : 0));
    }
}

std::string aclText(const std::string& path, acl_type_t type) {
    acl_t acl = acl_get_file(path.c_str(), type);
    // A file system without ACLs ends here with the same empty text as a file that has no extra
    // entries.
    if (!acl) return "";
    std::string text;
    acl_entry_t e;
    int entries = 0;
    for (int got = acl_get_entry(acl, ACL_FIRST_ENTRY, &e); got == 1; got = acl_get_entry(acl, ACL_NEXT_ENTRY, &e))
        ++entries;
    // An access ACL of three entries (owner, group, others) says no more than the mode bits, so it
    // is left out. A default ACL has no such counterpart in the mode, so a single entry is enough.
    if (type == ACL_TYPE_DEFAULT ? entries > 0 : entries > 3) {
        // Numeric ids keep the text independent of the user and group names known to the system.
        char* t = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
        if (t) text = t;
        acl_free(t);
    }
    acl_free(acl);
    return text;
}

void walk(const std::string& root, const std::string& rel, Snapshot& out,
          std::map<std::pair<dev_t, ino_t>, std::vector<std::string>>& inodes) {
    std::string path = rel == "." ? root : root + "/" + rel;
    struct stat st;
    // Comes before the entry is made, so a path that cannot be examined leaves none and is later
    // reported as missing.
    if (lstat(path.c_str(), &st) != 0) return;
    auto& e = out[rel];
    const char* type = S_ISREG(st.st_mode)    ? "file"
                       : S_ISDIR(st.st_mode)  ? "dir"
                       : S_ISLNK(st.st_mode)  ? "symlink"
                       : S_ISCHR(st.st_mode)  ? "char"
                       : S_ISBLK(st.st_mode)  ? "block"
                       : S_ISFIFO(st.st_mode) ? "fifo"
                                              : "other";
    e["type"] = type;
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
    // A link's own permission bits carry no meaning on Linux, so they are not recorded.
    if (!S_ISLNK(st.st_mode)) e["mode"] = mode;
    e["uid"] = std::to_string(st.st_uid);
    e["gid"] = std::to_string(st.st_gid);
    // A link's time apart: some tools set none.
    std::string time = S_ISLNK(st.st_mode) ? "link-mtime" : "mtime";
    e[time] = std::to_string(st.st_mtim.tv_sec);
    e[time + ".ns"] = std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) {
        e["size"] = std::to_string(st.st_size);
        contents(path, st, e);
        // Only files with more than one name are gathered, and only the names inside this tree can
        // be.
        if (st.st_nlink > 1) inodes[{st.st_dev, st.st_ino}].push_back(rel);
    } else if (S_ISLNK(st.st_mode)) {
        // The extra byte keeps the buffer from being empty when the size is given as zero.
        std::vector<char> target(static_cast<size_t>(st.st_size) + 1);
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        e["target"] = escaped(std::string(target.data(), n > 0 ? static_cast<size_t>(n) : 0));
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        e["rdev"] = std::to_string(major(st.st_rdev)) + "," + std::to_string(minor(st.st_rdev));
    }
    xattrs(path, e);
    // acl_get_file follows links and would report the target's ACL as the link's.
    if (!S_ISLNK(st.st_mode)) {
        e["acl"] = aclText(path, ACL_TYPE_ACCESS);
        if (S_ISDIR(st.st_mode)) e["acl.default"] = aclText(path, ACL_TYPE_DEFAULT);
    }
    if (!S_ISDIR(st.st_mode)) return;
    // The root's children are named without a "./" prefix, so the keys of two snapshots match
    // wherever their roots lie.
    for (const std::string& name : namesIn(path)) walk(root, rel == "." ? name : rel + "/" + name, out, inodes);
}

}  // namespace

Snapshot snapshotTree(const std::string& root) {
    Snapshot out;
    std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> inodes;
    walk(root, ".", out, inodes);
    for (auto& [inode, names] : inodes) {
        std::sort(names.begin(), names.end());
        std::string group;
        for (const std::string& name : names) {
            if (!group.empty()) group += ' ';
            group += escaped(name);
        }
        // Every name of a group gets the same text: a and b linked both have links "a b". A file
        // whose other names lie outside the tree lists just its own.
        for (const std::string& name : names) out[name]["links"] = group;
    }
    return out;
}

std::vector<std::string> snapshotDifferences(const Snapshot& want, const Snapshot& got,
                                             const std::set<std::string>& leftOut) {
    auto counted = [&](const std::string& aspect) {
        if (leftOut.count(aspect)) return false;
        // An aspect is left out by its full name or by the part before its first dot: "mtime"
        // drops mtime.ns as well, "mtime.ns" drops the nanoseconds alone, and "xattr" drops every
        // extended attribute. link-mtime has to be named itself.
        size_t dot = aspect.find('.');
        return dot == std::string::npos || !leftOut.count(aspect.substr(0, dot));
    };
    std::vector<std::string> out;
    // Paths are taken from both sides, so extra entries are found as well as lost ones, in sorted
    // order.
    std::set<std::string> paths;
    for (const auto& [path, aspects] : want) paths.insert(path);
    for (const auto& [path, aspects] : got) paths.insert(path);
    static const std::map<std::string, std::string> none;
    for (const std::string& path : paths) {
        auto w = want.find(path), g = got.find(path);
        if (w == want.end() || g == got.end()) {
            // A path on one side alone gives a single line, whatever leftOut holds, and its
            // aspects are not listed.
            out.push_back(escaped(path) + (w == want.end() ? ": not in the source" : ": missing"));
            continue;
        }
        std::set<std::string> aspects;
        for (const auto& [aspect, value] : w->second) aspects.insert(aspect);
        for (const auto& [aspect, value] : g->second) aspects.insert(aspect);
        for (const std::string& aspect : aspects) {
            if (!counted(aspect)) continue;
            auto a = w->second.find(aspect), b = g->second.find(aspect);
            // An aspect that is absent differs from one that is present but empty, such as an acl
            // with nothing to show.
            std::string x = a == w->second.end() ? "(none)" : a->second;
            std::string y = b == g->second.end() ? "(none)" : b->second;
            // The wanted value stands first: a file f that lost its read bits for others shows as
            // f: mode 0644 | 0640.
            if (x != y) out.push_back(escaped(path) + ": " + aspect + " " + x + " | " + y);
        }
    }
    return out;
}

}  // namespace tartest
