// The bytes under a virtual tape: a file, or memory for tests and fuzzing.
// A store also says what image it is (its identity, the key of its drive
// state and index) and takes the drive lock on the image itself, so that
// every path to one image shares one lock.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kit/common/fd.h"
#include "kit/common/page_buffer.h"
#include "kit/media/holder_lock.h"

namespace kit::media {

// What tells one image from another or from its older self.
struct ImageIdentity {
    uint64_t size = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t mtimeSeconds = 0;
    int64_t mtimeNanoseconds = 0;
    bool operator==(const ImageIdentity&) const = default;
};

ImageIdentity identityOf(const struct stat& st);

class ImageStore {
public:
    virtual ~ImageStore() = default;
    virtual uint64_t size() const = 0;
    // Reads up to n bytes at offset; returns the count read (short at the
    // end), or -errno.
    virtual ssize_t readAt(uint64_t offset, void* buffer, size_t n) = 0;
    // Writes all n bytes at offset; returns 0 or errno.  A failed write may
    // have written part: the caller cuts the image back.
    virtual int writeAt(uint64_t offset, const void* data, size_t n) = 0;
    // As readAt and writeAt, over the parts in turn as one run of bytes
    // (a record read into the caller's buffer and its trailer beside it).
    virtual ssize_t readAtv(uint64_t offset, const struct iovec* parts, int count);
    virtual int writeAtv(uint64_t offset, const struct iovec* parts, int count);
    // How many bytes of records the tape may gather before it writes them
    // here in one write; 0: each record is written when it comes (memory).
    // A store gathers nothing itself: the tape must know what a failed
    // write loses.
    virtual size_t gatherBytes() const { return 0; }
    virtual int truncate(uint64_t size) = 0;
    virtual int sync() { return 0; }
    virtual bool writable() const = 0;
    // The image's identity now; ENOSYS where the store has none.
    virtual int identify(ImageIdentity&) { return ENOSYS; }
    // One attempt at the exclusive drive lock on the image: 0, EWOULDBLOCK
    // while another program holds it, or errno.  Held until the store goes.
    virtual int tryLock() { return 0; }
    // Reads the size again (another program may have written while this
    // one waited for the lock); 0 or errno.
    virtual int refresh() { return 0; }
};

// An image file held open for the life of the store.  What is written
// goes to the disk as it comes, a few megabytes at a time, so that a sync
// at the end of an archive waits for the last of it only.
class FileImageStore : public ImageStore {
public:
    // Records gathered for one write: larger writes make the kernel's copy
    // no cheaper per byte, and up to this size the gathered bytes are still
    // in the processor's cache when the kernel copies them.
    static constexpr size_t kGather = 256 * 1024;
    // Written bytes in a row that are handed to the disk at once.
    static constexpr uint64_t kSendEvery = 8 << 20;

    // Opens path read-write, or read-only when it cannot be written (or
    // when readOnly asks for it); returns errno on failure, EINVAL when
    // path is no regular file.
    static int open(const std::string& path, bool readOnly, std::unique_ptr<FileImageStore>& out);
    static int open(const std::string& path, std::unique_ptr<FileImageStore>& out) { return open(path, false, out); }
    ~FileImageStore() override;
    FileImageStore(const FileImageStore&) = delete;
    FileImageStore& operator=(const FileImageStore&) = delete;

    uint64_t size() const override { return size_; }
    ssize_t readAt(uint64_t offset, void* buffer, size_t n) override;
    int writeAt(uint64_t offset, const void* data, size_t n) override;
    ssize_t readAtv(uint64_t offset, const struct iovec* parts, int count) override;
    int writeAtv(uint64_t offset, const struct iovec* parts, int count) override;
    int truncate(uint64_t size) override;
    int sync() override;
    bool writable() const override { return writable_; }
    size_t gatherBytes() const override { return kGather; }
    int identify(ImageIdentity& out) override;
    int tryLock() override;
    int refresh() override;
    int fd() const { return fd_.get(); }
    // Holds the holder lock beside the image as long as the store lives.
    void keepHolders(HolderLock lock) { holders_ = std::move(lock); }

private:
    FileImageStore(Fd fd, uint64_t size, bool writable)
        : fd_(std::move(fd)), size_(size), writable_(writable), sentTo_(size) {}
    // After n bytes were written at offset: the run written since the last
    // hand-over goes to the disk once it is long enough.
    void wrote(uint64_t offset, size_t n);
    Fd fd_;
    uint64_t size_;
    bool writable_;
    uint64_t sentTo_;  // the written bytes before this were handed to the disk
    HolderLock holders_;
};

}  // namespace kit::media
