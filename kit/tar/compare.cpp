// -d: each selected member against the disk: type, size, modification
// time, contents, mode, owner, link target, device numbers, and with -p
// the extended attributes.  A name held by several archives is judged by
// its latest copy only, so a full backup followed by incremental ones
// compares as the state it restores.  Absolute names are compared where
// they are; others under the current directory.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "kit/tar/disk/disk_info.h"
#include "kit/common/fd.h"
#include "kit/media/image_store.h"
#include "kit/tar/disk/member_place.h"
#include "kit/tar/operations.h"
#include "kit/tar/quick_read.h"
#include "kit/tar/tape_scan.h"

namespace kit::tar {

namespace {

using Differences = std::vector<std::string>;

// A path for the calls that take one, also where it is PATH_MAX or longer
// (the kernel refuses such a path whole): its directory is then opened
// part by part, following symbolic links as the path would, and the name
// given is that directory's entry in /proc/self/fd with the last part.
class ReachablePath {
public:
    explicit ReachablePath(const std::string& path) : name_(path) {
        size_t slash = path.rfind('/');
        if (path.size() < PATH_MAX || slash == std::string::npos || slash == 0) return;
        Fd dir(::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        for (size_t at = path[0] == '/' ? 1 : 0; dir.ok() && at < slash;) {
            size_t end = path.find('/', at);
            if (end > at) dir.reset(openat(dir.get(), path.substr(at, end - at).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            at = end + 1;
        }
        if (!dir.ok()) return;  // the call on the whole path says why
        dir_ = std::move(dir);
        name_ = "/proc/self/fd/" + std::to_string(dir_.get()) + path.substr(slash);
    }
    const std::string& name() const { return name_; }

private:
    Fd dir_;
    std::string name_;
};

class Comparer : public MemberHandler {
public:
    explicit Comparer(TarRun& run) : run_(run), buffer_(1 << 17) {}

    void member(archive* a, archive_entry* entry, const SplitName& name, const TapePlace& place) override {
        SplitName where;
        if (placeMember(name, true, run_.report, where) != Placing::Ok) return;
        std::string shown = printable(joinName(name));
        bool isDir = archive_entry_filetype(entry) == AE_IFDIR;
        sayProcessed(run_, place, shown, isDir);
        Differences found;
        ReachablePath path(joinName(where));
        compare(a, entry, path.name(), found);
        run_.report.progress().file();
        ++compared_;
        pending_.erase(shown);
        if (!found.empty()) pending_[shown] = {++sequence_, found};
    }

    void finish() {
        std::vector<std::pair<long, std::string>> lines;
        for (const auto& [name, entry] : pending_)
            for (const std::string& why : entry.second) lines.emplace_back(entry.first, name + ": " + why);
        std::stable_sort(lines.begin(), lines.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (const auto& line : lines) run_.report.line(line.second);
        if (!pending_.empty()) run_.report.differed();
        if (run_.report.failed()) return;
        run_.report.line("Compared " + std::to_string(compared_) + (compared_ == 1 ? " member: " : " members: ") +
                         (pending_.empty() ? "no differences." : std::to_string(pending_.size()) + " differ."));
    }

private:
    void compare(archive* a, archive_entry* entry, const std::string& path, Differences& found);
    bool sameContents(archive* a, archive_entry* entry, const std::string& path, std::string& trouble);
    bool diskMatches(int fd, off_t offset, const void* data, size_t size);

    TarRun& run_;
    Owners owners_;
    kit::PageBuffer buffer_;
    std::map<std::string, std::pair<long, Differences>> pending_;
    long sequence_ = 0;
    long compared_ = 0;
};

bool Comparer::diskMatches(int fd, off_t offset, const void* data, size_t size) {
    const char* want = static_cast<const char*>(data);
    while (size > 0) {
        size_t chunk = size < buffer_.size() ? size : buffer_.size();
        ssize_t n = pread(fd, buffer_.data(), chunk, offset);
        if (n <= 0) return false;
        if (want) {
            if (std::memcmp(buffer_.data(), want, static_cast<size_t>(n)) != 0) return false;
            want += n;
        } else {
            for (ssize_t i = 0; i < n; ++i)
                if (buffer_.data()[i] != 0) return false;
        }
        offset += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool Comparer::sameContents(archive* a, archive_entry* entry, const std::string& path, std::string& trouble) {
    int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (run_.options.keepTimes ? O_NOATIME : 0);
    Fd fd(open(path.c_str(), flags));
    if (!fd.ok() && errno == EPERM) fd.reset(open(path.c_str(), flags & ~O_NOATIME));
    if (!fd.ok()) {
        trouble = std::string("cannot be read: ") + std::strerror(errno);
        return true;
    }
    off_t at = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int rc = archive_read_data_block(a, &block, &size, &offset);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_OK) return true;  // the scan reports what the archive says
        if (offset > at && !diskMatches(fd.get(), at, nullptr, static_cast<size_t>(offset - at))) return false;
        if (!diskMatches(fd.get(), offset, block, size)) return false;
        at = offset + static_cast<off_t>(size);
    }
    off_t size = archive_entry_size(entry);
    return at >= size || diskMatches(fd.get(), at, nullptr, static_cast<size_t>(size - at));
}

void Comparer::compare(archive* a, archive_entry* entry, const std::string& path, Differences& found) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        found.push_back(errno == ENOENT ? "missing on disk" : std::string("cannot stat: ") + std::strerror(errno));
        return;
    }
    if (const char* target = archive_entry_hardlink(entry)) {
        SplitName where;
        struct stat other;
        if (placeMember(splitName(target), true, run_.report, where) == Placing::Ok &&
            lstat(ReachablePath(joinName(where)).name().c_str(), &other) == 0 && other.st_dev == st.st_dev &&
            other.st_ino == st.st_ino)
            return;
        found.push_back("not linked to " + printable(target));
        return;
    }
    mode_t type = archive_entry_filetype(entry);
    if ((st.st_mode & S_IFMT) != type) {
        found.push_back("file type differs");
        return;
    }
    if (type != AE_IFLNK) {
        if ((st.st_mode & 07777) != (archive_entry_perm(entry) & 07777)) found.push_back("mode differs");
        if (st.st_uid != static_cast<uid_t>(archive_entry_uid(entry)) ||
            st.st_gid != static_cast<gid_t>(archive_entry_gid(entry)))
            found.push_back("owner differs");
    }
    if (type == AE_IFREG) {
        bool sameSize = st.st_size == archive_entry_size(entry);
        if (!sameSize) found.push_back("size differs");
        long nsec = archive_entry_mtime_nsec(entry);
        if (st.st_mtim.tv_sec != archive_entry_mtime(entry) || (nsec != 0 && st.st_mtim.tv_nsec != nsec))
            found.push_back("modification time differs");
        std::string trouble;
        if (sameSize && !sameContents(a, entry, path, trouble)) found.push_back("contents differ");
        if (!trouble.empty()) found.push_back(trouble);
    } else if (type == AE_IFLNK) {
        std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n >= 0) target.resize(static_cast<size_t>(n));
        const char* want = archive_entry_symlink(entry);
        if (n < 0 || !want || target != want) found.push_back("symlink target differs");
    } else if (type == AE_IFCHR || type == AE_IFBLK) {
        if (st.st_rdev != archive_entry_rdev(entry)) found.push_back("device numbers differ");
    }
    if (run_.options.keepHidden) {
        Xattrs disk, stored;
        readXattrs(-1, path, disk);
        archive_entry_xattr_reset(entry);
        const char* key;
        const void* value;
        size_t size;
        while (archive_entry_xattr_next(entry, &key, &value, &size) == ARCHIVE_OK)
            stored.emplace_back(key, std::string(static_cast<const char*>(value), size));
        std::sort(stored.begin(), stored.end());
        if (disk != stored) found.push_back("extended attributes differ");
    }
}

}  // namespace

void compareArchives(TarRun& run) {
    Comparer comparer(run);
    if (!run.options.tapeDirectoryFile.empty() && narrowSelection(run.options))
        readThroughDirectory(run, comparer);
    else
        scanTape(run, comparer);
    comparer.finish();
}

}  // namespace kit::tar
