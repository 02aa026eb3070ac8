// -d: each selected member against the disk: type, size, modification
// time (to the precision the archive holds), contents, mode, owner, link
// target, device numbers, and with -p the extended attributes and ACLs.
// A name held by several archives is judged by its latest copy only, so a
// full backup followed by incremental ones compares as the state it
// restores.  Absolute names are compared where they are; others where
// they came from: under the root of the drive their file operand names,
// else under the root the archive recorded, else under the current
// directory.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "kit/common/fd.h"
#include "kit/common/page_buffer.h"
#include "kit/common/printable.h"
#include "kit/tar/disk/acls.h"
#include "kit/tar/disk/disk_info.h"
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
    // The path is split at its last slash. A path of up to 4095 bytes on Linux, one without a
    // slash, or one directly under / is used as it is. In a longer one, each directory before the
    // last slash is opened from the one before it, so no single call sees more than one part.
    explicit ReachablePath(const std::string& path) : name_(path) {
        size_t slash = path.rfind('/');
        if (path.size() < PATH_MAX || slash == std::string::npos || slash == 0) return;
        // O_PATH asks for no read permission on the directories, only for the right to pass
        // through them, as resolving the whole path would.
        Fd dir(::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        // Empty parts are skipped. For /a//b/c the last slash is at 5: a is opened from / and b
        // from a, the empty part at 3 is passed over, and the loop ends at 6, leaving c for the
        // name.
        for (size_t at = path[0] == '/' ? 1 : 0; dir.ok() && at < slash;) {
            size_t end = path.find('/', at);
            if (end > at)
                dir.reset(openat(dir.get(), path.substr(at, end - at).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            at = end + 1;
        }
        if (!dir.ok()) return;  // the call on the whole path says why
        // The descriptor has to stay open as long as the name is used, since the name goes through
        // its number in /proc/self/fd. Callers therefore keep the object alive across their calls.
        dir_ = std::move(dir);
        name_ = "/proc/self/fd/" + std::to_string(dir_.get()) + path.substr(slash);
    }
    const std::string& name() const { return name_; }

private:
    Fd dir_;
    std::string name_;
};

// Compares members as the scan hands them over and keeps what differs until finish(), because a
// later archive on the tape may hold a newer copy of the same name. One Comparer has to serve the
// whole scan for that to work.
class Comparer : public MemberHandler {
public:
    explicit Comparer(TarRun& run) : run_(run), buffer_(1 << 17) {}

    // member() reads the recorded root and the time precision from here, so a header's facts have
    // to arrive before its member.
    void headerFacts(const HeaderFacts& facts) override { facts_ = facts; }

    void member(archive* a, archive_entry* entry, const SplitName& name, const TapePlace& place) override {
        SplitName where;
        // A name that cannot be placed is not compared and does not count as compared; an earlier
        // copy's entry in pending_ stays.
        if (placeMember(name, true, run_.report, where) != Placing::Ok) return;
        std::string shown = printable(joinName(name));
        bool isDir = archive_entry_filetype(entry) == AE_IFDIR;
        sayProcessed(run_, place, shown, isDir);
        Differences found;
        // Has to be set before onDisk() is called, here and for the target of a hard link in
        // compareLink, which is looked up under the same base.
        base_ = baseOf(name, isDir);
        ReachablePath path(onDisk(where));
        compare(a, entry, path.name(), found);
        run_.report.progress().file();
        ++compared_;
        // The latest copy decides. If the first archive's copy of a name differs and the second's
        // matches, the erase leaves nothing to report; if both differ, only the second's reasons
        // remain, with a new sequence number.
        pending_.erase(shown);
        if (!found.empty()) pending_[shown] = {++sequence_, found};
    }

    // Called once after the scan. The map is ordered by name, so the lines are sorted back into
    // the order in which the members were met; the sort is stable to keep one member's reasons in
    // the order they were found. After a fatal error the differences are still listed, but the
    // closing count is left out.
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
    // The directory a relative member is compared under; "" for the
    // current one.
    std::string baseOf(const SplitName& name, bool isDir) const {
        if (name.absolute) return "";
        // The operand that selected the member wins over the root recorded in the archive, but
        // only if it names a drive.
        const FileSpec* spec = run_.selection.takerOf(name, isDir);
        if (spec && spec->namesDrive) return spec->root;
        if (facts_.origin.ours) return facts_.origin.root;
        return "";
    }
    std::string onDisk(const SplitName& where) const {
        std::string path = joinName(where);
        if (where.absolute || base_.empty()) return path;
        // A base of / is joined without a second slash: etc/fstab becomes /etc/fstab.
        return base_ == "/" ? "/" + path : base_ + "/" + path;
    }
    void compare(archive* a, archive_entry* entry, const std::string& path, Differences& found);
    void compareLink(const char* target, const struct stat& st, Differences& found);
    void compareOwnership(archive_entry* entry, const Acls& stored, const struct stat& st, Differences& found);
    void compareFile(archive* a, archive_entry* entry, const std::string& path, const struct stat& st,
                     Differences& found);
    void compareAttributes(archive_entry* entry, const Acls& stored, const std::string& path, mode_t type,
                           Differences& found);
    void compareAcls(const Acls& stored, const std::string& path, bool isDir, Differences& found);
    bool sameContents(archive* a, archive_entry* entry, const std::string& path, std::string& trouble);
    bool diskMatches(int fd, off_t offset, const void* data, size_t size);
    // Whether the disk holds zeros there, its holes passed over unread.
    bool diskZeros(int fd, off_t offset, off_t size);

    TarRun& run_;
    HeaderFacts facts_;
    std::string base_;  // of the member being compared
    Owners owners_;
    kit::PageBuffer buffer_;
    // By printable name: the sequence number of the latest copy that differed, and its reasons. A
    // name without an entry has no known difference.
    std::map<std::string, std::pair<long, Differences>> pending_;
    long sequence_ = 0;
    long compared_ = 0;
};

// Compares size bytes of the file from offset with data, or with zeros when data is null. A short
// read only shortens the step. The end of the file or a read error before size bytes are seen
// counts as no match.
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

bool Comparer::diskZeros(int fd, off_t offset, off_t size) {
    off_t end = offset + size;
    while (offset < end) {
        // SEEK_DATA finds the next data at or after offset, so only data is read. Take a range of
        // 0 to 1 MiB with data from 64 KiB to 128 KiB: just those 64 KiB are read, and the next
        // turn starts at 128 KiB.
        off_t data = lseek(fd, offset, SEEK_DATA);
        if (data < 0 && errno == ENXIO) return true;  // a hole to the end
        // Any other error, such as a file system without SEEK_DATA, falls back on reading the
        // whole range.
        if (data < 0) return diskMatches(fd, offset, nullptr, static_cast<size_t>(end - offset));
        if (data >= end) return true;
        off_t hole = lseek(fd, data, SEEK_HOLE);
        // Data may run on past the range; what lies beyond it is not part of the question.
        if (hole < 0 || hole > end) hole = end;
        if (!diskMatches(fd, data, nullptr, static_cast<size_t>(hole - data))) return false;
        offset = hole;
    }
    return true;
}

// Reads the member's data block by block against the file. True also covers the cases where no
// verdict is possible: a file that cannot be opened, with the reason in trouble, and an archive
// that breaks off. The caller then does not report differing contents that were never seen.
bool Comparer::sameContents(archive* a, archive_entry* entry, const std::string& path, std::string& trouble) {
    int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (run_.options.keepTimes ? O_NOATIME : 0);
    Fd fd(open(path.c_str(), flags));
    // The kernel grants O_NOATIME only to the owner or a privileged process, so others read
    // without it and the access time may change.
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
        // A gap between blocks is a hole in the member and has to read as zeros on disk. With a
        // size of 8192 and one block of 512 bytes at 4096, bytes 0 to 4095 are checked as zeros,
        // 4096 to 4607 against the block, and the remaining 3584 after the loop.
        if (offset > at && !diskZeros(fd.get(), at, offset - at)) return false;
        if (!diskMatches(fd.get(), offset, block, size)) return false;
        at = offset + static_cast<off_t>(size);
    }
    off_t size = archive_entry_size(entry);
    return at >= size || diskZeros(fd.get(), at, size - at);
}

void Comparer::compare(archive* a, archive_entry* entry, const std::string& path, Differences& found) {
    struct stat st;
    // lstat, so that a symbolic link is judged itself and not what it points to.
    if (lstat(path.c_str(), &st) != 0) {
        found.push_back(errno == ENOENT ? "missing on disk" : std::string("cannot stat: ") + std::strerror(errno));
        return;
    }
    // A hard link is judged by its target alone. As -c writes it, such an entry has no size or
    // data of its own, so the checks below would have nothing to go by.
    if (const char* target = archive_entry_hardlink(entry)) return compareLink(target, st, found);
    mode_t type = archive_entry_filetype(entry);
    // Nothing further is compared across types: contents or device numbers would mean nothing.
    if ((st.st_mode & S_IFMT) != type) {
        found.push_back("file type differs");
        return;
    }
    Acls stored = aclsOf(entry, owners_);
    if (type != AE_IFLNK) compareOwnership(entry, stored, st, found);
    if (type == AE_IFREG) {
        compareFile(a, entry, path, st, found);
    } else if (type == AE_IFLNK) {
        std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
        // readlink adds no terminator, so the buffer is cut to the length returned before it is
        // compared.
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n >= 0) target.resize(static_cast<size_t>(n));
        const char* want = archive_entry_symlink(entry);
        if (n < 0 || !want || target != want) found.push_back("symlink target differs");
    } else if (type == AE_IFCHR || type == AE_IFBLK) {
        if (st.st_rdev != archive_entry_rdev(entry)) found.push_back("device numbers differ");
    }
    if (run_.options.keepHidden) compareAttributes(entry, stored, path, type, found);
}

void Comparer::compareLink(const char* target, const struct stat& st, Differences& found) {
    SplitName where;
    // Two names are one file when device and inode agree; an inode number alone is unique only
    // within its file system.
    struct stat other;
    if (placeMember(splitName(target), true, run_.report, where) == Placing::Ok &&
        lstat(ReachablePath(onDisk(where)).name().c_str(), &other) == 0 && other.st_dev == st.st_dev &&
        other.st_ino == st.st_ino)
        return;
    found.push_back("not linked to " + printable(target));
}

void Comparer::compareOwnership(archive_entry* entry, const Acls& stored, const struct stat& st, Differences& found) {
    // On a file with an extended ACL the group bits of the mode show the ACL's mask, so the stored
    // ACLs have to enter the expected mode. 07777 keeps the permission, set-id and sticky bits and
    // drops the file type.
    if ((st.st_mode & 07777) != (modeWithAcls(archive_entry_perm(entry), stored) & 07777))
        found.push_back("mode differs");
    // Owners are compared by number; the user and group names in the archive play no part.
    if (st.st_uid != static_cast<uid_t>(archive_entry_uid(entry)) ||
        st.st_gid != static_cast<gid_t>(archive_entry_gid(entry)))
        found.push_back("owner differs");
}

void Comparer::compareFile(archive* a, archive_entry* entry, const std::string& path, const struct stat& st,
                           Differences& found) {
    bool sameSize = st.st_size == archive_entry_size(entry);
    if (!sameSize) found.push_back("size differs");
    // To the second where the archive holds no more.
    if (st.st_mtim.tv_sec != archive_entry_mtime(entry) ||
        (facts_.exactTimes && st.st_mtim.tv_nsec != archive_entry_mtime_nsec(entry)))
        found.push_back("modification time differs");
    std::string trouble;
    // A different size already settles the matter, so the data is read only when the sizes agree.
    if (sameSize && !sameContents(a, entry, path, trouble)) found.push_back("contents differ");
    if (!trouble.empty()) found.push_back(trouble);
}

void Comparer::compareAttributes(archive_entry* entry, const Acls& stored, const std::string& path, mode_t type,
                                 Differences& found) {
    Xattrs disk, kept;
    readXattrs(-1, path, disk);
    // Puts libarchive's cursor back on the first attribute; the loop below reads from wherever it
    // stands.
    archive_entry_xattr_reset(entry);
    const char* key;
    const void* value;
    size_t size;
    while (archive_entry_xattr_next(entry, &key, &value, &size) == ARCHIVE_OK)
        kept.emplace_back(key, std::string(static_cast<const char*>(value), size));
    // The lists are compared element by element, so the order counts, and the archive may hold the
    // attributes in any.
    std::sort(kept.begin(), kept.end());
    // The kernel's form of an ACL is an attribute only where the member
    // has it so (TAR.EXE 1.0 kept ACLs that way).
    std::erase_if(disk, [&](const auto& x) {
        return isAclXattr(x.first) &&
               std::none_of(kept.begin(), kept.end(), [&](const auto& k) { return k.first == x.first; });
    });
    if (disk != kept) found.push_back("extended attributes differ");
    // Where the member holds its ACLs as attributes, the comparison above has covered them.
    // Comparing them again as ACLs would set the disk's against a stored set that may be empty.
    // Symbolic links have no ACLs on Linux.
    bool keptAsXattr = std::any_of(kept.begin(), kept.end(), [](const auto& k) { return isAclXattr(k.first); });
    if (type != AE_IFLNK && !keptAsXattr) compareAcls(stored, path, type == AE_IFDIR, found);
}

void Comparer::compareAcls(const Acls& stored, const std::string& path, bool isDir, Differences& found) {
    Acls disk;
    if (int rc = readAcls(-1, path, isDir, disk); rc != 0) {
        found.push_back(std::string("cannot read its ACLs: ") + std::strerror(rc));
        return;
    }
    if (disk != stored) found.push_back("ACLs differ");
}

}  // namespace

void compareArchives(TarRun& run) {
    Comparer comparer(run);
    // The tape directory is used only when names narrow the selection, as it can then lead to the
    // members wanted; otherwise the whole tape is scanned. Both ways feed the same Comparer, and
    // finish() has to follow, since the differences are not printed before it.
    if (!run.options.tapeDirectoryFile.empty() && narrowSelection(run.options))
        readThroughDirectory(run, comparer);
    else
        scanTape(run, comparer);
    comparer.finish();
}

}  // namespace kit::tar
