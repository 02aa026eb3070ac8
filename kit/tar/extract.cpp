// -x: each selected member restored under the current directory (or at its
// absolute path with -P) with its mode, owner (as root), times and, with
// -p, extended attributes and ACLs.  Each is written beside its name under
// a temporary one and renamed to it once whole, so a name holds the old
// copy or the new one (or nothing), never half of one, and a symbolic link
// in the way is replaced, never followed.  Directories get their modes and
// times last, deepest first, once nothing more is written into them.
// Small regular files are held in memory and written by a pool of writer
// threads while the tape is read on (restore_writers.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "kit/common/files.h"
#include "kit/common/page_buffer.h"
#include "kit/common/printable.h"
#include "kit/common/thread_pool.h"
#include "kit/tar/disk/acls.h"
#include "kit/tar/disk/destination_tree.h"
#include "kit/tar/disk/disk_info.h"
#include "kit/tar/disk/member_place.h"
#include "kit/tar/operations.h"
#include "kit/tar/quick_read.h"
#include "kit/tar/restore_writers.h"
#include "kit/tar/tape_scan.h"

namespace kit::tar {

namespace {

struct Metadata {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    Xattrs xattrs;
    Acls acls;  // with -p
};

// A regular file whose data is held, for a writer thread to restore.
struct HeldFile {
    Fd dir;
    std::string leaf, temp, shown;
    Metadata meta;
    mode_t made = 0;
    bool modeSet = false;
    std::vector<uint8_t> data;  // from offset 0; the rest of size is a hole
    off_t size = 0;
};

struct PendingDirectory {
    SplitName where;
    std::string shown;
    Metadata meta;
};

class Extractor : public MemberHandler {
public:
    explicit Extractor(TarRun& run) : run_(run), root_(geteuid() == 0), writers_(std::min(usableCores(), kWriters)) {
        mode_t mask = umask(0);
        umask(mask);
        umask_ = mask;
    }

    void beginArchive(int, long) override { ++archives_; }
    void member(archive* a, archive_entry* entry, const SplitName& name, const TapePlace& place) override;
    void finish();

private:
    static constexpr unsigned kWriters = 8;

    Metadata metadataOf(archive_entry* entry);
    // The extended attributes and ACLs of a symbolic link, FIFO or device
    // made under name in dir.
    bool applyAt(int dir, const std::string& name, const Metadata& meta, const std::string& shown);
    std::string tempName(const std::string& leaf);
    bool install(int dir, const std::string& temp, const std::string& leaf, const std::string& shown,
                 Problems& problems) const;
    // modeSet: the file was made with its mode already.
    bool applyTo(int fd, const Metadata& meta, const std::string& shown, Problems& problems,
                 bool modeSet = false) const;
    enum class DataBlock { Data, End, Failed };
    DataBlock nextBlock(archive* a, const std::string& shown, const void*& block, size_t& size, la_int64_t& offset);
    bool flushPending(int fd, const std::string& shown);
    bool writeContents(archive* a, archive_entry* entry, int fd, const std::string& shown);
    // The member's data read into held; false when it cannot be (said).
    bool holdContents(archive* a, const std::string& shown, std::vector<uint8_t>& held);
    // On a writer thread.
    Problems writeHeld(const HeldFile& file) const;
    // Links the unnamed file fd into place; false, said, when it cannot.
    bool placeUnnamed(Fd& fd, const HeldFile& file, Problems& problems) const;
    // True when the file was handed to a writer, to be counted when done.
    bool extractFile(archive* a, archive_entry* entry, int dir, const SplitName& where, const std::string& shown);
    void extractDirectory(archive_entry* entry, int dir, const SplitName& where, const std::string& shown);
    void extractSymlink(archive_entry* entry, int dir, const std::string& leaf, const std::string& shown);
    void extractHardLink(archive_entry* entry, int dir, const std::string& leaf, const std::string& shown);
    void extractSpecial(archive_entry* entry, int dir, const std::string& leaf, const std::string& shown);
    void fail(const std::string& shown, const std::string& what) {
        run_.report.skipped(shown, what + ": " + std::strerror(errno));
    }
    void tell(const Problems& problems) {
        for (const auto& [shown, why] : problems.said) run_.report.skipped(shown, why);
    }
    // What the writers finished since the last look: told, and counted.
    void collect();
    bool installNow(int dir, const std::string& temp, const std::string& leaf, const std::string& shown);

    TarRun& run_;
    bool root_;
    mode_t umask_ = 022;
    DestinationTree tree_;
    Owners owners_;
    std::map<std::string, PendingDirectory> directories_;
    // The device nodes made, named in the summary: an archive restored by
    // root can make any device, with any mode, inside the destination.
    std::vector<std::string> devices_;
    long serial_ = 0;
    long archives_ = 0;
    long selected_ = 0;
    std::string pid_ = std::to_string(getpid());
    kit::PageBuffer pending_{1 << 20};
    off_t pendingStart_ = 0;
    size_t pendingUsed_ = 0;
    RestoreWriters writers_;  // last: they are done before what they use goes
};

Metadata Extractor::metadataOf(archive_entry* entry) {
    Metadata meta;
    Acls acls = aclsOf(entry, owners_);
    // Without its ACL a file gets no more than the ACL gave.
    mode_t perm = (run_.options.keepHidden ? modeWithAcls(archive_entry_perm(entry), acls)
                                           : modeWithoutAcls(archive_entry_perm(entry), acls)) &
                  07777;
    meta.mode = root_ ? perm : perm & 0777 & ~umask_;
    if (run_.options.keepHidden) meta.acls = std::move(acls);
    meta.uid = owners_.userId(archive_entry_uname(entry), static_cast<uid_t>(archive_entry_uid(entry)));
    meta.gid = owners_.groupId(archive_entry_gname(entry), static_cast<gid_t>(archive_entry_gid(entry)));
    if (run_.options.keepTimes && archive_entry_atime_is_set(entry))
        meta.times[0] = {archive_entry_atime(entry), archive_entry_atime_nsec(entry)};
    if (archive_entry_mtime_is_set(entry))
        meta.times[1] = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    if (run_.options.keepHidden) {
        archive_entry_xattr_reset(entry);
        const char* key;
        const void* value;
        size_t size;
        while (archive_entry_xattr_next(entry, &key, &value, &size) == ARCHIVE_OK)
            meta.xattrs.emplace_back(key, std::string(static_cast<const char*>(value), size));
    }
    return meta;
}

std::string Extractor::tempName(const std::string& leaf) {
    std::string name = ".";
    name.append(leaf, 0, 200);
    name += ".tar" + pid_ + "-" + std::to_string(++serial_);
    return name;
}

bool Extractor::install(int dir, const std::string& temp, const std::string& leaf, const std::string& shown,
                        Problems& problems) const {
    if (renameat(dir, temp.c_str(), dir, leaf.c_str()) != 0) {
        int e = errno;
        unlinkat(dir, temp.c_str(), 0);
        errno = e;
        if (e == EISDIR || e == ENOTEMPTY || e == EEXIST)
            problems.skipped(shown, "a directory stands where it goes");
        else
            problems.fail(shown, "cannot put it in place");
        return false;
    }
    return true;
}

bool Extractor::applyTo(int fd, const Metadata& meta, const std::string& shown, Problems& problems,
                        bool modeSet) const {
    bool ok = true;
    if (root_ && fchown(fd, meta.uid, meta.gid) != 0) {
        problems.fail(shown, "cannot set the owner");
        ok = false;
    }
    if (run_.options.keepHidden) {
        // What the file took from its directory's default ACL and the
        // member does not have goes.
        if (meta.acls.access.empty() && fremovexattr(fd, "system.posix_acl_access") == 0) modeSet = false;
        if (meta.acls.defaults.empty()) fremovexattr(fd, "system.posix_acl_default");
    }
    if (!modeSet && fchmod(fd, meta.mode) != 0) {
        problems.fail(shown, "cannot set the mode");
        ok = false;
    }
    for (const auto& [key, value] : meta.xattrs) {
        if (fsetxattr(fd, key.c_str(), value.data(), value.size(), 0) != 0) {
            problems.fail(shown, "cannot restore the attribute " + key);
            ok = false;
        }
    }
    if (!meta.acls.empty() && (errno = setAcls(fd, "/proc/self/fd/" + std::to_string(fd), meta.acls)) != 0) {
        problems.fail(shown, "cannot restore its ACLs");
        ok = false;
    }
    if (futimens(fd, meta.times) != 0) {
        problems.fail(shown, "cannot set the times");
        ok = false;
    }
    return ok;
}

bool Extractor::applyAt(int dir, const std::string& name, const Metadata& meta, const std::string& shown) {
    std::string path = "/proc/self/fd/" + std::to_string(dir) + "/" + name;
    bool ok = true;
    for (const auto& [key, value] : meta.xattrs) {
        if (lsetxattr(path.c_str(), key.c_str(), value.data(), value.size(), 0) != 0) {
            fail(shown, "cannot restore the attribute " + key);
            ok = false;
        }
    }
    if (!meta.acls.empty() && (errno = setAcls(-1, path, meta.acls)) != 0) {
        fail(shown, "cannot restore its ACLs");
        ok = false;
    }
    return ok;
}

bool Extractor::flushPending(int fd, const std::string& shown) {
    const uint8_t* data = pending_.data();
    size_t left = pendingUsed_;
    off_t at = pendingStart_;
    while (left > 0) {
        ssize_t n = pwrite(fd, data, left, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fail(shown, "cannot write it");
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
        at += n;
    }
    pendingStart_ = at;
    pendingUsed_ = 0;
    return true;
}

// The member's next block of data; Failed (said, or stopped by an
// interrupt) when it cannot be had.
Extractor::DataBlock Extractor::nextBlock(archive* a, const std::string& shown, const void*& block, size_t& size,
                                          la_int64_t& offset) {
    if (interrupted()) return DataBlock::Failed;
    int rc = archive_read_data_block(a, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) return DataBlock::End;
    if (rc < ARCHIVE_OK) {
        const char* why = archive_error_string(a);
        run_.report.skipped(shown, std::string("its data cannot be read: ") + (why ? why : "damaged"));
        return DataBlock::Failed;
    }
    return DataBlock::Data;
}

// The member's data into fd, gathered into large writes; holes of a
// sparse member stay holes.
bool Extractor::writeContents(archive* a, archive_entry* entry, int fd, const std::string& shown) {
    pendingStart_ = 0;
    pendingUsed_ = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        DataBlock got = nextBlock(a, shown, block, size, offset);
        if (got == DataBlock::End) break;
        if (got == DataBlock::Failed) return false;
        if (offset != pendingStart_ + static_cast<off_t>(pendingUsed_)) {
            if (!flushPending(fd, shown)) return false;
            pendingStart_ = offset;
        }
        const char* data = static_cast<const char*>(block);
        while (size > 0) {
            size_t room = pending_.size() - pendingUsed_;
            size_t take = size < room ? size : room;
            std::memcpy(pending_.data() + pendingUsed_, data, take);
            pendingUsed_ += take;
            data += take;
            size -= take;
            if (pendingUsed_ == pending_.size() && !flushPending(fd, shown)) return false;
        }
    }
    if (!flushPending(fd, shown)) return false;
    if (pendingStart_ < archive_entry_size(entry) && ftruncate(fd, archive_entry_size(entry)) != 0) {
        fail(shown, "cannot write it");
        return false;
    }
    return true;
}

bool Extractor::holdContents(archive* a, const std::string& shown, std::vector<uint8_t>& held) {
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        DataBlock got = nextBlock(a, shown, block, size, offset);
        if (got == DataBlock::End) return true;
        if (got == DataBlock::Failed) return false;
        if (offset < 0 || static_cast<size_t>(offset) + size > RestoreWriters::kLargest) {
            run_.report.skipped(shown, "its data lies beyond its size");
            return false;
        }
        if (static_cast<size_t>(offset) < held.size()) {
            run_.report.skipped(shown, "its data cannot be read: its blocks come out of order");
            return false;
        }
        held.resize(static_cast<size_t>(offset));
        const auto* data = static_cast<const uint8_t*>(block);
        held.insert(held.end(), data, data + size);
    }
}

Problems Extractor::writeHeld(const HeldFile& file) const {
    Problems problems;
    if (interrupted()) {
        problems.abandoned = true;
        return problems;
    }
    // Made without a name, where the file system can (nothing to remove
    // whatever stops the run, and the directory is changed once, by the
    // link); else under its temporary name.
    Fd fd(openat(file.dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, file.made));
    const bool unnamed = fd.ok();
    if (!unnamed)
        fd.reset(
            openat(file.dir.get(), file.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file.made));
    if (!fd.ok()) {
        problems.fail(file.shown, "cannot create it");
        return problems;
    }
    auto abandon = [&] {
        fd.reset();
        if (!unnamed) unlinkat(file.dir.get(), file.temp.c_str(), 0);
        return problems;
    };
    const bool written = kit::writeAll(fd.get(), std::string_view(reinterpret_cast<const char*>(file.data.data()),
                                                                  file.data.size())) == 0 &&
                         (static_cast<off_t>(file.data.size()) >= file.size || ftruncate(fd.get(), file.size) == 0);
    if (!written) {
        problems.fail(file.shown, "cannot write it");
        return abandon();
    }
    if (!applyTo(fd.get(), file.meta, file.shown, problems, file.modeSet)) return abandon();
    if (unnamed) return placeUnnamed(fd, file, problems) ? problems : abandon();
    if (::close(fd.release()) != 0) {
        problems.fail(file.shown, "cannot write it");
        unlinkat(file.dir.get(), file.temp.c_str(), 0);
        return problems;
    }
    install(file.dir.get(), file.temp, file.leaf, file.shown, problems);
    return problems;
}

bool Extractor::placeUnnamed(Fd& fd, const HeldFile& file, Problems& problems) const {
    // A name nothing holds yet is given at once; one that is taken is
    // replaced whole, through the temporary name.
    std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    bool linked = linkat(AT_FDCWD, self.c_str(), file.dir.get(), file.leaf.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!linked && (errno != EEXIST ||
                    linkat(AT_FDCWD, self.c_str(), file.dir.get(), file.temp.c_str(), AT_SYMLINK_FOLLOW) != 0)) {
        problems.fail(file.shown, "cannot put it in place");
        return false;
    }
    if (::close(fd.release()) != 0) problems.fail(file.shown, "cannot write it");
    if (!linked) install(file.dir.get(), file.temp, file.leaf, file.shown, problems);
    return true;
}

bool Extractor::extractFile(archive* a, archive_entry* entry, int dir, const SplitName& where,
                            const std::string& shown) {
    // Written beside under a temporary name and renamed to its own once
    // complete, so that the name never holds part of a file, whatever
    // stops the run.  It is made with its own mode where the umask leaves
    // that whole and no set-id bit is in it (an owner set after would
    // clear those): never more open than it ends.
    const std::string& leaf = where.parts.back();
    Metadata meta = metadataOf(entry);
    mode_t made = meta.mode & 0777;
    bool modeSet = (made & ~umask_) == meta.mode;
    std::string temp = tempName(leaf);
    la_int64_t size = archive_entry_size(entry);
    if (size >= 0 && static_cast<uint64_t>(size) <= RestoreWriters::kLargest &&
        archive_entry_sparse_count(entry) == 0) {
        // Small: held, and written by a writer while the tape is read on.
        auto file = std::make_shared<HeldFile>();
        file->data.reserve(static_cast<size_t>(size));
        if (!holdContents(a, shown, file->data)) return false;
        file->dir.reset(fcntl(dir, F_DUPFD_CLOEXEC, 0));
        if (!file->dir.ok()) {
            fail(shown, "cannot create it");
            return false;
        }
        file->leaf = leaf;
        file->temp = std::move(temp);
        file->shown = shown;
        file->meta = std::move(meta);
        file->made = made;
        file->modeSet = modeSet;
        file->size = static_cast<off_t>(size);
        writers_.start(where, file->data.size(), [this, file] { return writeHeld(*file); });
        return true;
    }
    Fd fd(openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, made));
    if (!fd.ok()) {
        fail(shown, "cannot create it");
        return false;
    }
    auto abandon = [&] {
        fd.reset();
        unlinkat(dir, temp.c_str(), 0);
        return false;
    };
    if (!writeContents(a, entry, fd.get(), shown)) return abandon();
    Problems problems;
    bool applied = applyTo(fd.get(), meta, shown, problems, modeSet);
    tell(problems);
    if (!applied) return abandon();
    if (::close(fd.release()) != 0) {
        fail(shown, "cannot write it");
        unlinkat(dir, temp.c_str(), 0);
        return false;
    }
    Problems placing;
    install(dir, temp, leaf, shown, placing);
    tell(placing);
    return false;
}

void Extractor::extractDirectory(archive_entry* entry, int dir, const SplitName& where, const std::string& shown) {
    const std::string& leaf = where.parts.back();
    if (mkdirat(dir, leaf.c_str(), 0700) != 0) {
        struct stat st;
        if (errno != EEXIST) return fail(shown, "cannot make it");
        if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(shown, "cannot make it");
        if (!S_ISDIR(st.st_mode)) {
            // What stands there is no directory: the archive's directory takes its place.
            if (unlinkat(dir, leaf.c_str(), 0) != 0 || mkdirat(dir, leaf.c_str(), 0700) != 0)
                return fail(shown, "cannot replace what stands there with the directory");
        }
    }
    std::string key = joinName(where);
    directories_[key] = PendingDirectory{where, shown, metadataOf(entry)};
}

void Extractor::extractSymlink(archive_entry* entry, int dir, const std::string& leaf, const std::string& shown) {
    const char* target = archive_entry_symlink(entry);
    if (!target) return run_.report.skipped(shown, "a symbolic link without a target");
    std::string temp = tempName(leaf);
    if (symlinkat(target, dir, temp.c_str()) != 0) return fail(shown, "cannot make the symbolic link");
    Metadata meta = metadataOf(entry);
    if (root_ && fchownat(dir, temp.c_str(), meta.uid, meta.gid, AT_SYMLINK_NOFOLLOW) != 0)
        fail(shown, "cannot set the owner");
    meta.acls = Acls{};  // a link has none of its own
    applyAt(dir, temp, meta, shown);
    utimensat(dir, temp.c_str(), meta.times, AT_SYMLINK_NOFOLLOW);
    installNow(dir, temp, leaf, shown);
}

void Extractor::extractHardLink(archive_entry* entry, int dir, const std::string& leaf, const std::string& shown) {
    SplitName target;
    if (placeMember(splitName(archive_entry_hardlink(entry)), run_.options.absolutePaths, run_.report, target, shown) !=
        Placing::Ok)
        return;
    std::string why;
    std::string targetName = printable(joinName(target));
    // Its target may be a file the writers have yet to put in place.
    writers_.waitFor(target);
    // The link's own directory first: openParent may move the cached chain.
    Fd own(fcntl(dir, F_DUPFD_CLOEXEC, 0));
    Fd from = tree_.openParent(target, why);
    if (!from.ok()) return run_.report.skipped(shown, "cannot link to " + targetName + ": " + why);
    std::string temp = tempName(leaf);
    if (linkat(from.get(), target.parts.back().c_str(), own.get(), temp.c_str(), 0) != 0)
        return fail(shown, "cannot link to " + targetName);
    if (installNow(own.get(), temp, leaf, shown)) unlinkat(own.get(), temp.c_str(), 0);  // both named one file
}

void Extractor::extractSpecial(archive_entry* entry, int dir, const std::string& leaf, const std::string& shown) {
    std::string temp = tempName(leaf);
    mode_t type = archive_entry_filetype(entry);
    int rc = type == AE_IFIFO ? mkfifoat(dir, temp.c_str(), 0600)
                              : mknodat(dir, temp.c_str(), type | 0600, archive_entry_rdev(entry));
    if (rc != 0) return fail(shown, type == AE_IFIFO ? "cannot make the FIFO" : "cannot make the device");
    Metadata meta = metadataOf(entry);
    if (root_ && fchownat(dir, temp.c_str(), meta.uid, meta.gid, AT_SYMLINK_NOFOLLOW) != 0)
        fail(shown, "cannot set the owner");
    if (fchmodat(dir, temp.c_str(), meta.mode, 0) != 0) fail(shown, "cannot set the mode");
    applyAt(dir, temp, meta, shown);
    utimensat(dir, temp.c_str(), meta.times, AT_SYMLINK_NOFOLLOW);
    if (installNow(dir, temp, leaf, shown) && type != AE_IFIFO) devices_.push_back(shown);
}

void Extractor::member(archive* a, archive_entry* entry, const SplitName& name, const TapePlace& place) {
    // Counted as selected once it is one to restore, so that each selected
    // member not restored is one named as skipped: the root alone and a
    // socket are passed over uncounted, a refused name counts.
    SplitName where;
    Placing placing = placeMember(name, run_.options.absolutePaths, run_.report, where);
    if (placing == Placing::Nothing) return;
    if (placing != Placing::Ok) {
        ++selected_;
        return;
    }
    std::string shown = printable(joinName(name));
    mode_t type = archive_entry_filetype(entry);
    sayProcessed(run_, place, shown, type == AE_IFDIR);
    if (type == AE_IFSOCK) return run_.report.note(shown + ": socket not restored");
    ++selected_;
    collect();
    // Nothing is done at a name, or below it, while a writer still writes
    // a file there: the tape's order is kept.
    writers_.waitFor(where);
    std::string why;
    int dir = tree_.parentOf(where, why);
    if (dir < 0) return run_.report.skipped(shown, why);
    const std::string& leaf = where.parts.back();
    long problems = run_.report.problems();
    bool handedOn = false;
    if (archive_entry_hardlink(entry)) {
        extractHardLink(entry, dir, leaf, shown);
    } else {
        switch (type) {
        case AE_IFREG: handedOn = extractFile(a, entry, dir, where, shown); break;
        case AE_IFDIR: extractDirectory(entry, dir, where, shown); break;
        case AE_IFLNK: extractSymlink(entry, dir, leaf, shown); break;
        case AE_IFCHR:
        case AE_IFBLK:
        case AE_IFIFO: extractSpecial(entry, dir, leaf, shown); break;
        default: run_.report.skipped(shown, "of a kind that cannot be restored");
        }
    }
    // Counted as restored when nothing went wrong with it; a file handed
    // to the writers, once they are done with it.
    if (!handedOn && run_.report.problems() == problems) run_.report.progress().file();
}

void Extractor::collect() {
    for (const Problems& done : writers_.takeDone()) {
        if (done.none()) run_.report.progress().file();
        tell(done);
    }
}

bool Extractor::installNow(int dir, const std::string& temp, const std::string& leaf, const std::string& shown) {
    Problems problems;
    bool done = install(dir, temp, leaf, shown, problems);
    tell(problems);
    return done;
}

void Extractor::finish() {
    writers_.waitAll();
    collect();
    std::vector<const PendingDirectory*> order;
    for (const auto& [key, pending] : directories_) order.push_back(&pending);
    std::stable_sort(order.begin(), order.end(), [](const PendingDirectory* x, const PendingDirectory* y) {
        return x->where.parts.size() > y->where.parts.size();
    });
    for (const PendingDirectory* pending : order) {
        std::string why;
        int dir = tree_.parentOf(pending->where, why);
        if (dir < 0) {
            run_.report.skipped(pending->shown, why);
            continue;
        }
        Fd fd(openat(dir, pending->where.parts.back().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.ok()) {
            fail(pending->shown, "cannot set its mode and times");
            continue;
        }
        Problems problems;
        applyTo(fd.get(), pending->meta, pending->shown, problems);
        tell(problems);
    }
    if (run_.report.failed()) return;
    const Progress& progress = run_.report.progress();
    long restored = static_cast<long>(progress.files());
    std::string count = restored == selected_ ? std::to_string(restored)
                                              : std::to_string(restored) + " of " + std::to_string(selected_);
    std::string devices;
    for (const std::string& name : devices_) devices += (devices.empty() ? "" : ", ") + name;
    if (!devices.empty())
        devices = "; " + std::to_string(devices_.size()) +
                  (devices_.size() == 1 ? " device node among them: " : " device nodes among them: ") + devices;
    run_.report.line("Restored " + count + (selected_ == 1 ? " file" : " files") + " from " +
                     std::to_string(archives_) + (archives_ == 1 ? " archive" : " archives") + ": " +
                     progress.summary(false) + devices + ".");
}

}  // namespace

void extractArchives(TarRun& run) {
    Extractor extractor(run);
    if (!run.options.tapeDirectoryFile.empty())
        readThroughDirectory(run, extractor);
    else
        scanTape(run, extractor);
    extractor.finish();
}

}  // namespace kit::tar
