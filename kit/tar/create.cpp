// -c: a walk of the selected trees over directory descriptors, each entry
// stat'ed once (or opened and fstat'ed), written as one pax member.  A
// file that vanishes, cannot be read or changes while read is named and
// the archive goes on; the medium's end or a failed write ends it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "kit/common/fd.h"
#include "kit/common/page_buffer.h"
#include "kit/common/printable.h"
#include "kit/opener/tape_open.h"
#include "kit/tar/disk/acls.h"
#include "kit/tar/disk/disk_info.h"
#include "kit/tar/disk/read_ahead.h"
#include "kit/tar/files/backup_filter.h"
#include "kit/tar/files/content_digest.h"
#include "kit/tar/files/tape_directory.h"
#include "kit/tar/kept_directory.h"
#include "kit/tar/operations.h"
#include "kit/tar/records/archive_stream.h"
#include "kit/tar/records/pax_xattrs.h"
#include "kit/tar/tape_scan.h"

namespace kit::tar {

namespace {

// Walks the chosen files and directories and writes them as one archive. createArchive() loads the
// tape directory and the backup filter, opens the writer, runs a Creator over the file operands,
// closes the archive, and only then saves the directory and commits the filter. Within the
// Creator, visit() decides on an entry, writeMember() stores it and children() leads back to
// visit() for each name below. The stored name is shared state, lengthened and shortened around
// each visit, and stop_ ends the walk at all depths.
constexpr size_t kDataBuffer = 1 << 17;  // reads that stay in the cache for the copy after

// The record layout the getdents64 system call fills in. reclen is the distance to the next
// record, and name runs on past its one declared byte up to a terminating zero.
struct LinuxDirent {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

class Creator {
public:
    Creator(TarRun& run, ArchiveWriter& writer, RecordQueue& records)
        : run_(run),
          writer_(writer),
          records_(records),
          entry_(archive_entry_new()),
          buffer_(kDataBuffer),
          keepHidden_(run.options.keepHidden),
          noSubdirectories_(run.options.noSubdirectories) {}

    void archiveSpec(const FileSpec& spec);
    // What a generation takes and marks; the members written, for the tape
    // directory.
    void setFilter(BackupFilter* filter) { filter_ = filter; }
    // Readers ahead of the walk, asking the disk for what it comes to next.
    void setReadAhead(ReadAhead* readAhead) { readAhead_ = readAhead; }
    void collectMembers(std::vector<DirectoryMember>* members) { collected_ = members; }
    // The file the archive is being written into, and the images of the
    // volumes after it (tape-2.tap, ... beside it), are never archived.
    void setTapeImage(const std::string& path, const struct stat& image);
    bool stopped() const { return stop_; }
    // The tape reached its early-warning point and the walk stopped.
    bool endOfMedium() const { return endOfMedium_; }
    // The tape met its early warning (the archive may still be whole).
    bool pastWarning() const { return pastWarning_; }
    // A write failed: the archive is cut off.
    bool cut() const { return cut_; }
    const std::string& lastName() const { return lastName_; }
    // Once the archive is closed: where the tape writer ended it after a
    // member (its early warning met while the walk was ahead of it), what
    // came after that member is not on the tape.
    void settle();

private:
    // Visits the entry leaf of dirFd, whose stored name is stored_.
    void visit(int dirFd, const char* leaf, unsigned char type, bool named, bool descend);
    bool openEntry(int dirFd, const char* leaf, unsigned char type, struct stat& st, Fd& fd, const std::string& name,
                   bool named);
    // The entry's status alone, for a backup procedure to decide on before
    // anything is opened.
    bool statEntry(int dirFd, const char* leaf, struct stat& st, const std::string& name, bool named);
    // A regular file or directory st describes opened, st its status then.
    bool openStated(int dirFd, const char* leaf, struct stat& st, Fd& fd, const std::string& name, bool named);
    int openForReading(int dirFd, const char* leaf, bool directory) const;
    bool unreadable(const char* what, const std::string& name, bool named);
    bool fillEntry(int dirFd, const char* leaf, int fd, const struct stat& st, const std::string& name,
                   std::vector<std::pair<off_t, off_t>>& regions);
    void writeMember(int dirFd, const char* leaf, const struct stat& st, Fd& fd, bool descend);
    // False when the file did not stay as it was while read.
    bool writeData(int fd, const struct stat& st, const std::string& name,
                   const std::vector<std::pair<off_t, off_t>>& regions);
    bool put(const void* data, size_t n);
    bool putZeros(uint64_t n);
    void children(int dirFd);
    // The stored name one part longer, and back; push returns what pop takes.
    size_t push(const char* leaf);
    void pop(size_t length);
    // The entry's host path, for the archive-bit record.
    std::string hostPath() const;
    std::vector<char>& directoryBuffer();
    void mediumFailed();

    TarRun& run_;
    ArchiveWriter& writer_;
    RecordQueue& records_;
    EntryPtr entry_;
    PaxRecords extra_;  // the entry's records libarchive is not given
    Owners owners_;
    std::map<std::pair<dev_t, ino_t>, std::string> links_;
    kit::PageBuffer buffer_;
    bool keepHidden_, noSubdirectories_;
    bool stop_ = false;
    bool endOfMedium_ = false;
    bool pastWarning_ = false;
    bool cut_ = false;
    std::string lastName_;
    // The members ended that the tape writer has not gone past yet.
    struct Ended {
        long member;
        size_t collected;  // members collected for the tape directory then
        std::string name;
    };
    std::deque<Ended> ended_;
    long members_ = 0;
    std::string specWord_;  // the file operand being walked, as given
    std::string hostRoot_;  // the host path of stored_'s first rootParts_ parts
    size_t rootParts_ = 0;
    BackupFilter* filter_ = nullptr;
    ReadAhead* readAhead_ = nullptr;
    std::vector<DirectoryMember>* collected_ = nullptr;
    ContentHasher hasher_;  // of the data of the member being written, for the tape directory
    bool hashing_ = false;
    std::optional<std::pair<dev_t, ino_t>> tapeImage_;
    std::optional<std::pair<dev_t, ino_t>> imageDirectory_;
    std::string imageStem_, imageExtension_;  // "tape-", ".tap"
    bool isTapeImage(int dirFd, const char* leaf, const struct stat& st) const;
    SplitName stored_;  // the stored name of the entry being visited
    std::string name_;  // the same, joined
    size_t depth_ = 0;
    std::deque<std::vector<char>> buffers_;  // one per depth, for getdents; they stay put
};

// O_NOFOLLOW makes a symbolic link put in place of a file fail instead of leading elsewhere, and
// O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
int readFlags() { return O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK; }

// Why the archive did not go on on another volume, for the message.
std::string refusalNote(RecordQueue& records) {
    const std::string refusal = records.volumeRefusal();
    return refusal.empty() ? std::string() : " (no next volume: " + refusal + ")";
}

// Gives a path for calls that cannot take a directory descriptor. With AT_FDCWD the leaf is
// already the operand's whole host path.
std::string proxyPath(int dirFd, const char* leaf) {
    if (dirFd == AT_FDCWD) return leaf;
    return "/proc/self/fd/" + std::to_string(dirFd) + "/" + leaf;
}

void Creator::settle() {
    if (records_.nearEnd()) pastWarning_ = true;
    long last = records_.endedAfter();
    // Ended by the tape writer after the last member: nothing was lost.
    if (last == 0 || last == members_) return;
    for (const Ended& e : ended_) {
        if (e.member != last) continue;
        if (collected_) collected_->resize(e.collected);
        lastName_ = e.name;
    }
    endOfMedium_ = true;
}

void Creator::mediumFailed() {
    const media::TapeResult& medium = writer_.mediumFailure();
    const char* lib = archive_error_string(writer_.get());
    std::string why = !medium.ok() ? medium.detail : lib ? lib : "cannot write the archive";
    // The tape writer may be behind the walk: the member it was writing.
    long passed = records_.passed();
    std::string in = lastName_;
    for (const Ended& e : ended_)
        if (e.member > passed) {
            in = e.name;
            break;
        }
    run_.report.fatal(why + "; the archive is cut off" + (in.empty() ? "" : " in " + printable(in)) +
                      refusalNote(records_));
    stop_ = cut_ = true;
}

bool Creator::unreadable(const char* what, const std::string& name, bool named) {
    if (errno == ENOENT && !named)
        run_.report.skipped(printable(name), "vanished before it could be read");
    else
        run_.report.skipped(printable(name), std::string(what) + ": " + std::strerror(errno));
    return false;
}

// A file or directory opened to be archived; a file's access time is
// left alone where the options ask it and the owner allows it.
int Creator::openForReading(int dirFd, const char* leaf, bool directory) const {
    int flags = readFlags() | (directory ? O_DIRECTORY : 0);
    if (!directory && run_.options.keepTimes) flags |= O_NOATIME;
    int got = openat(dirFd, leaf, flags);
    if (got < 0 && errno == EPERM && (flags & O_NOATIME)) got = openat(dirFd, leaf, flags & ~O_NOATIME);
    return got;
}

bool Creator::openEntry(int dirFd, const char* leaf, unsigned char type, struct stat& st, Fd& fd,
                        const std::string& name, bool named) {
    if (type == DT_REG || type == DT_DIR) {
        int got = openForReading(dirFd, leaf, type == DT_DIR);
        fd.reset(got);
        if (got >= 0) {
            if (fstat(fd.get(), &st) != 0) return unreadable("cannot stat", name, named);
            return true;
        }
        if (errno != ELOOP && errno != ENOTDIR && errno != ENXIO) return unreadable("cannot open", name, named);
    }
    return statEntry(dirFd, leaf, st, name, named) && openStated(dirFd, leaf, st, fd, name, named);
}

bool Creator::statEntry(int dirFd, const char* leaf, struct stat& st, const std::string& name, bool named) {
    if (fstatat(dirFd, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return unreadable("cannot stat", name, named);
    return true;
}

bool Creator::openStated(int dirFd, const char* leaf, struct stat& st, Fd& fd, const std::string& name, bool named) {
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return true;
    int got = openForReading(dirFd, leaf, S_ISDIR(st.st_mode));
    fd.reset(got);
    if (got < 0) return unreadable("cannot open", name, named);
    if (fstat(fd.get(), &st) != 0) return unreadable("cannot stat", name, named);
    return true;
}

bool Creator::fillEntry(int dirFd, const char* leaf, int fd, const struct stat& st, const std::string& name,
                        std::vector<std::pair<off_t, off_t>>& regions) {
    archive_entry* e = entry_.get();
    archive_entry_clear(e);
    archive_entry_copy_pathname(e, name.c_str());
    archive_entry_set_mode(e, st.st_mode);
    archive_entry_set_uid(e, st.st_uid);
    archive_entry_set_gid(e, st.st_gid);
    archive_entry_copy_uname(e, owners_.userName(st.st_uid).c_str());
    archive_entry_copy_gname(e, owners_.groupName(st.st_gid).c_str());
    archive_entry_set_mtime(e, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (run_.options.keepTimes) archive_entry_set_atime(e, st.st_atim.tv_sec, st.st_atim.tv_nsec);
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) archive_entry_set_rdev(e, st.st_rdev);
    if (S_ISLNK(st.st_mode)) {
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = readlinkat(dirFd, leaf, target.data(), target.size());
        if (n < 0) {
            run_.report.skipped(printable(name), std::string("cannot read the link: ") + std::strerror(errno));
            return false;
        }
        target.resize(static_cast<size_t>(n));
        archive_entry_copy_symlink(e, target.c_str());
    }
    bool linked = false;
    if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) {
        auto [it, fresh] = links_.emplace(std::make_pair(st.st_dev, st.st_ino), name);
        if (!fresh) {
            archive_entry_copy_hardlink(e, it->second.c_str());
            linked = true;
        }
    }
    if (S_ISREG(st.st_mode) && !linked) {
        archive_entry_set_size(e, st.st_size);
        if (static_cast<off_t>(st.st_blocks) * 512 < st.st_size) regions = dataRegions(fd, st.st_size);
        for (const auto& [offset, length] : regions) archive_entry_sparse_add_entry(e, offset, length);
    }
    extra_.clear();
    if (keepHidden_) {
        Xattrs xattrs;
        int rc = readXattrs(fd, fd >= 0 ? std::string() : proxyPath(dirFd, leaf), xattrs);
        if (rc != 0)
            run_.report.skipped(printable(name),
                                std::string("cannot read its extended attributes: ") + std::strerror(rc));
        // ACLs are stored as ACLs, the way other tars read them.
        std::erase_if(xattrs, [](const auto& x) { return isAclXattr(x.first); });
        extra_ = xattrRecords(xattrs);
        Acls acls;
        int aclRc = S_ISLNK(st.st_mode)
                        ? 0
                        : readAcls(fd, fd >= 0 ? std::string() : proxyPath(dirFd, leaf), S_ISDIR(st.st_mode), acls);
        if (aclRc != 0)
            run_.report.skipped(printable(name), std::string("cannot read its ACLs: ") + std::strerror(aclRc));
        putAcls(e, acls, owners_);
    }
    return true;
}

bool Creator::put(const void* data, size_t n) {
    if (archive_write_data(writer_.get(), data, n) < 0) {
        mediumFailed();
        return false;
    }
    if (hashing_) hasher_.update(data, n);
    run_.report.progress().bytes(n);
    return true;
}

bool Creator::putZeros(uint64_t n) {
    static const std::vector<char> zeros(kDataBuffer, 0);
    while (n > 0) {
        size_t chunk = n < zeros.size() ? static_cast<size_t>(n) : zeros.size();
        if (archive_write_data(writer_.get(), zeros.data(), chunk) < 0) {
            mediumFailed();
            return false;
        }
        if (hashing_) hasher_.update(zeros.data(), chunk);
        n -= chunk;
    }
    return true;
}

// Hands over exactly st.st_size bytes whatever the file does meanwhile, since the header already
// states that size. With size 100000 and one region of 4096 bytes at 65536, it writes 65536 zeros,
// reads up to 69632, then adds 30368 zeros.
bool Creator::writeData(int fd, const struct stat& st, const std::string& name,
                        const std::vector<std::pair<off_t, off_t>>& regions) {
    std::vector<std::pair<off_t, off_t>> plan = regions;
    if (plan.empty()) plan.emplace_back(0, st.st_size);
    off_t at = 0;
    bool shortRead = false;
    for (const auto& [offset, length] : plan) {
        if (!putZeros(static_cast<uint64_t>(offset - at))) return false;
        at = offset;
        off_t end = offset + length;
        while (at < end && !shortRead) {
            // A read stops at the region's end, so a file that grows adds nothing beyond the size
            // in its header.
            size_t want =
                static_cast<size_t>(end - at) < buffer_.size() ? static_cast<size_t>(end - at) : buffer_.size();
            ssize_t n = pread(fd, buffer_.data(), want, at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                run_.report.skipped(printable(name),
                                    std::string("read error: ") + std::strerror(errno) + "; zeros stand for the rest");
                shortRead = true;
                break;
            }
            if (n == 0) {
                run_.report.skipped(printable(name), "shrank while it was read; zeros stand for the rest");
                shortRead = true;
                break;
            }
            if (!put(buffer_.data(), static_cast<size_t>(n))) return false;
            at += n;
        }
        if (shortRead) break;
    }
    // After a short read this fills the member up: a file of 1000 bytes that ends at 600 gets 400
    // zeros, and the next member still begins where a reader expects it.
    if (!putZeros(static_cast<uint64_t>(st.st_size - at))) return false;
    struct stat after;
    // The short read has been reported already, so the check for changes below would only name the
    // file twice.
    if (shortRead) return false;
    if (fstat(fd, &after) == 0 && !unchanged(st.st_size, st.st_mtim, st.st_ctim, after)) {
        run_.report.skipped(printable(name), "changed while it was read; the archived copy may be mixed");
        return false;
    }
    return true;
}

void Creator::writeMember(int dirFd, const char* leaf, const struct stat& st, Fd& fd, bool descend) {
    const std::string& name = name_;
    bool isDir = S_ISDIR(st.st_mode);
    if (!stored_.parts.empty()) {
        if (pastWarning_) {
            // Past the early warning the archive ends before this member.
            endOfMedium_ = stop_ = true;
            return;
        }
        std::vector<std::pair<off_t, off_t>> regions;
        if (!fillEntry(dirFd, leaf, fd.get(), st, name, regions)) return;
        TapePlace place = writer_.nextPlace();
        int rc = writer_.writeHeader(entry_.get(), extra_);
        if (rc == ARCHIVE_FATAL) return mediumFailed();
        if (rc == ARCHIVE_FAILED) {
            const char* why = archive_error_string(writer_.get());
            run_.report.skipped(printable(name), why ? why : "cannot be stored");
            return;
        }
        if (rc == ARCHIVE_WARN) {
            const char* why = archive_error_string(writer_.get());
            run_.report.note(printable(name) + ": " + (why ? why : "stored with a warning"));
        }
        writer_.dataBegins(entry_.get());
        lastName_ = name;
        run_.report.progress().file();
        if (asksProcessedLine(run_.options, isDir)) sayProcessed(run_, place, printable(name), isDir);
        bool stable = true;
        // A regular file's data has its digest in the tape directory.
        hashing_ = collected_ && S_ISREG(st.st_mode) && !archive_entry_hardlink(entry_.get());
        if (S_ISREG(st.st_mode) && archive_entry_size(entry_.get()) > 0)
            stable = writeData(fd.get(), st, name, regions);
        if (stop_) return;
        if (archive_write_finish_entry(writer_.get()) == ARCHIVE_FATAL) return mediumFailed();
        writer_.memberEnded(++members_);
        if (collected_) {
            collected_->push_back(directoryMember(entry_.get(), place));
            // Read back, a directory's name ends in '/'.
            if (isDir && collected_->back().name.back() != '/') collected_->back().name += '/';
            if (hashing_) {
                collected_->back().hasDigest = true;
                collected_->back().digest = hasher_.finish();
            }
            hashing_ = false;
        }
        if (filter_) filter_->archived(st, filter_->needsPaths() ? hostPath() : std::string(), stable);
        long passed = records_.passed();
        while (!ended_.empty() && ended_.front().member <= passed) ended_.pop_front();
        ended_.push_back(Ended{members_, collected_ ? collected_->size() : 0, name});
        // Met during this member, the early warning ends the archive here,
        // while its end still fits, if another member comes.
        if (records_.nearEnd()) pastWarning_ = true;
    }
    if (isDir && descend) children(fd.get());
}

void Creator::visit(int dirFd, const char* leaf, unsigned char type, bool named, bool descend) {
    if (interrupted()) {
        stop_ = true;
        return;
    }
    if (!named) {
        if (!keepHidden_ && leaf[0] == '.') return;
        if (noSubdirectories_ && type == DT_DIR) return;
    }
    if (run_.selection.excluded(stored_)) return;
    struct stat st;
    Fd fd;
    const std::string& shown = dirFd == AT_FDCWD ? specWord_ : name_;
    // A backup procedure decides from the entry's status: only what it
    // takes (and the directories it walks) is opened.
    if (!(filter_ ? statEntry(dirFd, leaf, st, shown, named) : openEntry(dirFd, leaf, type, st, fd, shown, named)))
        return;
    if (!named && noSubdirectories_ && S_ISDIR(st.st_mode)) return;
    if (S_ISSOCK(st.st_mode)) {
        run_.report.note(printable(name_) + ": socket ignored");
        return;
    }
    if (S_ISREG(st.st_mode) && isTapeImage(dirFd, leaf, st)) {
        run_.report.note(printable(name_) + ": the tape image itself; not archived");
        return;
    }
    bool wanted = !filter_ || filter_->wanted(st);
    if (filter_ && (wanted || (S_ISDIR(st.st_mode) && descend))) {
        const struct stat decided = st;
        if (!openStated(dirFd, leaf, st, fd, shown, named)) return;
        // Another file took the name since: it is judged on its own.
        if (st.st_dev != decided.st_dev || st.st_ino != decided.st_ino) wanted = filter_->wanted(st);
    }
    if (!wanted) {
        // Not in this generation; what lies below it may be.
        if (S_ISDIR(st.st_mode) && descend) children(fd.get());
        return;
    }
    writeMember(dirFd, leaf, st, fd, descend);
}

// Lengthens name_ and stored_ together. With name_ "home/a", pushing b gives "home/a/b" and
// returns 6, which pop() needs to cut it back. Under "/" no second slash is added.
size_t Creator::push(const char* leaf) {
    size_t length = name_.size();
    if (!name_.empty() && name_ != "/") name_ += '/';
    name_ += leaf;
    stored_.parts.emplace_back(leaf);
    return length;
}

// Must undo the latest push() that is still open, after the visit of that entry has returned.
void Creator::pop(size_t length) {
    name_.resize(length);
    stored_.parts.pop_back();
}

void Creator::setTapeImage(const std::string& path, const struct stat& image) {
    tapeImage_ = std::make_pair(image.st_dev, image.st_ino);
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string leaf = path.substr(slash == std::string::npos ? 0 : slash + 1);
    size_t dot = leaf.rfind('.');
    if (dot == std::string::npos || dot == 0) dot = leaf.size();
    imageStem_ = leaf.substr(0, dot) + "-";
    imageExtension_ = leaf.substr(dot);
    struct stat st;
    // If the directory cannot be stat'ed, only the image itself is recognized, not its further
    // volumes.
    if (stat(dir.c_str(), &st) == 0) imageDirectory_ = std::make_pair(st.st_dev, st.st_ino);
}

bool Creator::isTapeImage(int dirFd, const char* leaf, const struct stat& st) const {
    if (!tapeImage_) return false;
    if (st.st_dev == tapeImage_->first && st.st_ino == tapeImage_->second) return true;
    // stem-N.ext in the image's directory.
    std::string_view name(leaf);
    // The name must be longer than stem and extension together, so at least one character is left
    // for the number: tape-2.tap passes, tape-.tap does not. It also keeps the two substr() calls
    // within the name.
    if (!imageDirectory_ || name.size() <= imageStem_.size() + imageExtension_.size() ||
        name.substr(0, imageStem_.size()) != imageStem_ ||
        name.substr(name.size() - imageExtension_.size()) != imageExtension_)
        return false;
    std::string_view number = name.substr(imageStem_.size(), name.size() - imageStem_.size() - imageExtension_.size());
    if (number.find_first_not_of("0123456789") != std::string_view::npos) return false;
    struct stat dir;
    // The directory is compared by identity, so a volume is recognized also when the walk came by
    // another path, such as a bind mount.
    return fstat(dirFd, &dir) == 0 && dir.st_dev == imageDirectory_->first && dir.st_ino == imageDirectory_->second;
}

// Joins the parts below the operand to its host path. If hostRoot_ is /home/u/doc and rootParts_
// is 3, the entry home/u/doc/a/b adds a and b and gives /home/u/doc/a/b.
std::string Creator::hostPath() const {
    std::string path = hostRoot_;
    for (size_t i = rootParts_; i < stored_.parts.size(); ++i) {
        if (path.empty() || path.back() != '/') path += '/';
        path += stored_.parts[i];
    }
    return path;
}

// Each depth has its own buffer, because children() is still going through one while deeper levels
// fill theirs. Growing a deque at its end leaves references to its elements valid; in a vector the
// reference a caller holds would dangle. Directories at the same depth reuse the buffer.
std::vector<char>& Creator::directoryBuffer() {
    if (buffers_.size() <= depth_) buffers_.resize(depth_ + 1);
    if (buffers_[depth_].empty()) buffers_[depth_].resize(32768);
    return buffers_[depth_];
}

void Creator::children(int dirFd) {
    std::vector<char>& buffer = directoryBuffer();
    ++depth_;
    for (;;) {
        long n = syscall(SYS_getdents64, dirFd, buffer.data(), buffer.size());
        if (n < 0) {
            run_.report.skipped(printable(name_), std::string("cannot read the directory: ") + std::strerror(errno));
            break;
        }
        if (n == 0) break;
        auto each = [&](auto&& take) {
            for (long at = 0; at < n && !stop_;) {
                auto* d = reinterpret_cast<LinuxDirent*>(buffer.data() + at);
                at += d->reclen;
                const char* leaf = d->name;
                if (leaf[0] == '.' && (leaf[1] == '\0' || (leaf[1] == '.' && leaf[2] == '\0'))) continue;
                // What the walk passes over without a look is not read ahead either.
                if (!keepHidden_ && leaf[0] == '.') continue;
                if (noSubdirectories_ && d->type == DT_DIR) continue;
                take(leaf, d->type);
            }
        };
        ReadAhead::Batch ahead = readAhead_ ? readAhead_->batch(dirFd) : ReadAhead::Batch();
        each([&](const char* leaf, unsigned char type) { ahead.add(leaf, type); });
        ahead.start();
        size_t index = 0;
        each([&](const char* leaf, unsigned char type) {
            ahead.reached(index++);
            size_t length = push(leaf);
            visit(dirFd, leaf, type, false, true);
            pop(length);
        });
        if (stop_) break;
    }
    --depth_;
}

void Creator::archiveSpec(const FileSpec& spec) {
    specWord_ = spec.word;
    stored_ = run_.options.absolutePaths ? spec.absolute : spec.underRoot;
    name_ = joinName(stored_);
    writer_.setRoot(run_.options.absolutePaths ? std::string() : spec.root);
    if (!spec.wild) {
        hostRoot_ = spec.host;
        rootParts_ = stored_.parts.size();
        visit(AT_FDCWD, spec.host.c_str(), DT_UNKNOWN, true, true);
        return;
    }
    std::string pattern = spec.absolute.parts.back();
    stored_.parts.pop_back();
    name_ = joinName(stored_);
    size_t slash = spec.host.rfind('/');
    std::string parent = slash == 0 || slash == std::string::npos ? std::string("/") : spec.host.substr(0, slash);
    hostRoot_ = parent;
    rootParts_ = stored_.parts.size();
    Fd dir(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) {
        run_.report.skipped(printable(spec.word), std::string("cannot open ") + parent + ": " + std::strerror(errno));
        return;
    }
    std::vector<char> buffer(32768);
    long matched = 0;
    for (;;) {
        long n = syscall(SYS_getdents64, dir.get(), buffer.data(), buffer.size());
        if (n <= 0) break;
        for (long at = 0; at < n && !stop_;) {
            auto* d = reinterpret_cast<LinuxDirent*>(buffer.data() + at);
            at += d->reclen;
            std::string leaf = d->name;
            if (leaf == "." || leaf == ".." || !wildMatch(pattern, leaf, keepHidden_)) continue;
            ++matched;
            size_t length = push(leaf.c_str());
            visit(dir.get(), leaf.c_str(), d->type, true, !noSubdirectories_);
            pop(length);
        }
        if (stop_) return;
    }
    if (matched == 0) run_.report.skipped(printable(spec.word), "nothing matches it");
}

// Why the operand selects nothing to archive; empty when it selects something.
std::string nothingIn(const FileSpec& spec, bool keepHidden) {
    struct stat st;
    if (!spec.wild)
        return lstat(spec.host.c_str(), &st) == 0 ? "" : std::string("cannot stat: ") + std::strerror(errno);
    size_t slash = spec.host.rfind('/');
    std::string parent = slash == 0 || slash == std::string::npos ? std::string("/") : spec.host.substr(0, slash);
    DIR* dir = opendir(parent.c_str());
    if (!dir) return "cannot open " + parent + ": " + std::strerror(errno);
    bool matched = false;
    while (dirent* d = readdir(dir))
        if (std::strcmp(d->d_name, ".") && std::strcmp(d->d_name, "..") &&
            wildMatch(spec.absolute.parts.back(), d->d_name, keepHidden))
            matched = true;
    closedir(dir);
    return matched ? "" : "nothing matches it";
}

// The bytes of records queued for the tape writer: $KOVRANEX_TAPE_QUEUE,
// else enough to bridge a slow stretch of the tree on a drive, and none on
// an image, where a write waits for nothing (handing each record to
// another thread cost more than it saved there).  None with -M: a change
// of volume asks on the terminal and moves the places after it, so the
// records are written as they come.  False after a fatal error.
bool queueSize(TarRun& run, size_t& bytes) {
    constexpr size_t kDrive = 256u << 20, kImage = 0;
    const std::string& text = run.env.queueText;
    if (run.options.multiVolume) {
        bytes = 0;
        return true;
    }
    if (!text.empty()) {
        char* end = nullptr;
        errno = 0;
        unsigned long long value = std::strtoull(text.c_str(), &end, 10);
        if (errno != 0 || *end != '\0' || text[0] == '-') {
            run.report.fatal("KOVRANEX_TAPE_QUEUE must be a number of bytes (0: no queue)");
            return false;
        }
        bytes = static_cast<size_t>(value);
        return true;
    }
    media::TapeStatus status;
    bool drive = run.tape.status(status).ok() && status.kind == "tape drive";
    bytes = drive ? kDrive : kImage;
    return true;
}

// False, each operand named and the run ended, when no file operand
// selects anything: then nothing is appended.
bool selectsAnything(TarRun& run) {
    std::vector<std::pair<std::string, std::string>> nothing;
    for (const FileSpec& spec : run.selection.specs()) {
        std::string why = nothingIn(spec, run.options.keepHidden);
        if (why.empty()) return true;
        nothing.emplace_back(spec.word, why);
    }
    for (const auto& [word, why] : nothing) run.report.skipped(printable(word), why);
    run.report.fatal("no file operand selects anything to archive: nothing is appended to the tape");
    return false;
}

// The archive begun at the end of data; false with the failure reported.
bool beginArchive(TarRun& run, ArchiveWriter& writer) {
    WriteFormat format;
    format.recordSize = run.options.recordSize();
    format.compress = run.options.compress;
    std::string why;
    media::TapeResult r = writer.open(format, why);
    if (r.ok()) return true;
    run.report.fatal(r.detail + (r.condition == media::TapeCondition::Damaged
                                     ? " (nothing is appended after damage: -t and -x read what comes before it; "
                                       "TAPE.EXE ERASE erases the whole tape)"
                                     : ""));
    return false;
}

// Every file operand walked, until the walk stops.
void walkOperands(TarRun& run, Creator& creator) {
    const std::string device = run.env.devicePath();
    struct stat image;
    if (!device.empty() && stat(device.c_str(), &image) == 0 && S_ISREG(image.st_mode))
        creator.setTapeImage(device, image);
    for (const FileSpec& spec : run.selection.specs()) {
        creator.archiveSpec(spec);
        if (creator.stopped()) break;
    }
    if (interrupted())
        run.report.fatal("interrupted: the archive ends after " +
                         (creator.lastName().empty() ? std::string("no member") : printable(creator.lastName())));
}

// A close that failed: the tape file is ended all the same, so what
// precedes stays readable, and nothing is recorded of the archive cut off.
void reportCut(TarRun& run, const media::TapeResult& closed, RecordQueue& queue, Creator& creator,
               const std::string& last) {
    queue.endArchive();
    if (!run.report.failed() || creator.endOfMedium())
        run.report.fatal(closed.detail + "; the archive is cut off in " + last + refusalNote(queue));
    const RecordWriter& records = queue.writer();
    if (!records.markMissing().empty())
        run.report.note(tapeFileText(records.volume(), records.fileNumber()) + " is left without its tape mark (" +
                        records.markMissing() + "); the next create writes it");
}

void sayArchived(TarRun& run, const RecordWriter& records) {
    const Progress& progress = run.report.progress();
    const TapeFileSeen& start = records.written().front();
    const TapeFileSeen& end = records.written().back();
    std::string where = records.written().size() > 1 ? "from " + tapeFileText(start.volume, start.file) + " to " +
                                                           tapeFileText(end.volume, end.file)
                                                     : "as " + tapeFileText(start.volume, start.file);
    run.report.line("Archived " + std::to_string(progress.files()) + (progress.files() == 1 ? " file" : " files") +
                    ", " + progress.summary(true) + ", " + where + ".");
}

}  // namespace

void createArchive(TarRun& run) {
    if (!selectsAnything(run)) return;
    KeptDirectory kept(run);
    if (kept.wanted() && !kept.load()) return;
    BackupFilter filter;
    if (!filter.load(run.options.backup, run.options.dumpFile, run.env.stateDirectory(), run.report)) return;
    if (kept.wanted()) kept.identify();
    RecordWriter records(run.tape, run.options.recordSize(), run.volumes);
    records.writeAcrossVolumes(run.options.multiVolume);
    size_t queued = 0;
    if (!queueSize(run, queued)) return;
    RecordQueue queue(records, run.options.recordSize(), queued);
    ArchiveWriter writer(queue);
    if (!beginArchive(run, writer)) return;
    const TapeFileSeen start = records.written().front();
    if (kept.wanted()) kept.begins(start.volume, start.file);
    Creator creator(run, writer, queue);
    if (filter.active()) creator.setFilter(&filter);
    // A backup procedure stats every entry itself to decide, and takes
    // few: readers ahead of it, stat'ing them too, cost more than they
    // saved (measured on a tree of 100,000 files, 1% changed).
    ReadAhead readAhead;
    if (!filter.active()) creator.setReadAhead(&readAhead);
    if (kept.wanted()) creator.collectMembers(&kept.members());
    walkOperands(run, creator);
    std::string why;
    media::TapeResult closed = writer.close(why);
    creator.settle();
    std::string last = creator.lastName().empty() ? std::string("its start") : printable(creator.lastName());
    if (!closed.ok()) return reportCut(run, closed, queue, creator, last);
    // Only now, with the archive and its mark on the tape, is it added to
    // the tape directory.
    if (kept.wanted() && !creator.cut()) kept.save(records, run.options.compress);
    if (creator.endOfMedium())
        run.report.fatal("end of medium: the archive ends after " + last + "; what follows is not on this tape" +
                         refusalNote(queue));
    if (run.report.failed()) return;  // the message said how far it got
    if (creator.pastWarning())
        run.report.note(
            "the tape is past its early warning: the next archive may not fit on it (with -M it goes "
            "on on the next volume)");
    // Only now, with the archive and its mark on the tape, is anything marked.
    filter.commit(run.report);
    sayArchived(run, records);
}

}  // namespace kit::tar
