// The memory and file image stores.
#include "kit/media/image_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kit::media {

// Carries the bytes of a tape image to and from a vector in memory or an open file. Reads return a
// count, short only at the end of the image, or a negative errno; writes return 0 or a positive
// errno, and EROFS when the store was not opened for writing. The base class builds the scattered
// calls from readAt and writeAt, while the file store issues one system call and finishes a short
// transfer through those two. Successful file writes pass through wrote(), which keeps the size
// and the write-back mark that truncate() also adjusts.
ImageIdentity identityOf(const struct stat& st) {
    ImageIdentity id;
    id.size = static_cast<uint64_t>(st.st_size);
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.mtimeSeconds = st.st_mtim.tv_sec;
    id.mtimeNanoseconds = st.st_mtim.tv_nsec;
    return id;
}

ssize_t ImageStore::readAtv(uint64_t offset, const struct iovec* parts, int count) {
    size_t got = 0;
    for (int i = 0; i < count; ++i) {
        ssize_t r = readAt(offset + got, parts[i].iov_base, parts[i].iov_len);
        if (r < 0) return r;
        got += static_cast<size_t>(r);
        // A short part means the image ended; filling the next part would leave a gap in what must
        // be one run of bytes.
        if (static_cast<size_t>(r) < parts[i].iov_len) break;
    }
    return static_cast<ssize_t>(got);
}

// The parts joined for one writeAt: a store that gathers writes itself
// then sees whole records only, and ends a tape that fails on a record
// boundary.
int ImageStore::writeAtv(uint64_t offset, const struct iovec* parts, int count) {
    if (count == 1) return writeAt(offset, parts[0].iov_base, parts[0].iov_len);
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += parts[i].iov_len;
    std::vector<uint8_t> joined;
    joined.reserve(total);
    for (int i = 0; i < count; ++i) {
        const uint8_t* part = static_cast<const uint8_t*>(parts[i].iov_base);
        joined.insert(joined.end(), part, part + parts[i].iov_len);
    }
    return writeAt(offset, joined.data(), joined.size());
}

int FileImageStore::open(const std::string& path, bool readOnly, std::unique_ptr<FileImageStore>& out) {
    bool writable = !readOnly;
    // Without blocking: opening a FIFO for reading would wait for a writer;
    // it is refused below as no regular file.
    Fd fd(::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK));
    if (!fd.ok() && !readOnly && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        writable = false;
        fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    }
    if (!fd.ok()) return errno;
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode) || fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) return EINVAL;
    out.reset(new FileImageStore(std::move(fd), static_cast<uint64_t>(st.st_size), writable));
    return 0;
}

// The holder lock goes first, while the drive lock still keeps other
// programs here out.
FileImageStore::~FileImageStore() { holders_.release(localFiles()); }

ssize_t FileImageStore::readAt(uint64_t offset, void* buffer, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd_.get(), static_cast<char*>(buffer) + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -errno;
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

int FileImageStore::writeAt(uint64_t offset, const void* data, size_t n) {
    if (!writable_) return EROFS;
    size_t put = 0;
    int e = 0;
    while (put < n) {
        ssize_t r = pwrite(fd_.get(), static_cast<const char*>(data) + put, n - put, static_cast<off_t>(offset + put));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            e = errno;
            break;
        }
        put += static_cast<size_t>(r);
    }
    wrote(offset, put);
    return e;
}

// One preadv or pwritev for all the parts; the rare short transfer (a
// signal, the end of the file) goes on part by part.
ssize_t FileImageStore::readAtv(uint64_t offset, const struct iovec* parts, int count) {
    ssize_t r;
    do r = preadv(fd_.get(), parts, count, static_cast<off_t>(offset));
    while (r < 0 && errno == EINTR);
    if (r < 0) return -errno;
    size_t got = static_cast<size_t>(r), skip = got;
    for (int i = 0; i < count; ++i) {
        size_t length = parts[i].iov_len;
        if (skip >= length) {
            skip -= length;
            continue;
        }
        ssize_t more = readAt(offset + got, static_cast<char*>(parts[i].iov_base) + skip, length - skip);
        if (more < 0) return more;
        got += static_cast<size_t>(more);
        if (static_cast<size_t>(more) < length - skip) break;
        skip = 0;
    }
    return static_cast<ssize_t>(got);
}

int FileImageStore::writeAtv(uint64_t offset, const struct iovec* parts, int count) {
    if (!writable_) return EROFS;
    ssize_t r;
    do r = pwritev(fd_.get(), parts, count, static_cast<off_t>(offset));
    while (r < 0 && errno == EINTR);
    if (r < 0) return errno;
    size_t put = static_cast<size_t>(r), skip = put;
    wrote(offset, put);
    for (int i = 0; i < count; ++i) {
        size_t length = parts[i].iov_len;
        if (skip >= length) {
            skip -= length;
            continue;
        }
        if (int e = writeAt(offset + put, static_cast<const char*>(parts[i].iov_base) + skip, length - skip); e != 0)
            return e;
        put += length - skip;
        skip = 0;
    }
    return 0;
}

// A hint only: what the disk refuses, the sync reports.  Whole pages go,
// so that the page the next write goes on with is not sent twice.
void FileImageStore::wrote(uint64_t offset, size_t n) {
    uint64_t end = offset + n;
    if (end > size_) size_ = end;
    if (offset < sentTo_) sentTo_ = offset;
    uint64_t whole = end / kPageSize * kPageSize;
    if (whole >= sentTo_ + kSendEvery) {
        sync_file_range(fd_.get(), static_cast<off_t>(sentTo_), static_cast<off_t>(whole - sentTo_),
                        SYNC_FILE_RANGE_WRITE);
        sentTo_ = whole;
    }
}

int FileImageStore::truncate(uint64_t size) {
    if (!writable_) return EROFS;
    if (ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) return errno;
    size_ = size;
    if (sentTo_ > size) sentTo_ = size;
    return 0;
}

int FileImageStore::sync() { return fdatasync(fd_.get()) == 0 ? 0 : errno; }

int FileImageStore::identify(ImageIdentity& out) {
    struct stat st;
    if (fstat(fd_.get(), &st) != 0) return errno;
    out = identityOf(st);
    return 0;
}

// flock belongs to the open image, whatever name opened it: a symlink or a
// hard link to the same file meets the same lock.
int FileImageStore::tryLock() {
    for (;;) {
        if (flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

int FileImageStore::refresh() {
    struct stat st;
    if (fstat(fd_.get(), &st) != 0) return errno;
    size_ = static_cast<uint64_t>(st.st_size);
    return 0;
}

}  // namespace kit::media
