// The bytes under a virtual tape: a file, or memory for tests and fuzzing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kit {

class ImageStore {
public:
    virtual ~ImageStore() = default;
    virtual uint64_t size() const = 0;
    // Reads up to n bytes at offset; returns the count read (short at the
    // end), or -errno.
    virtual ssize_t readAt(uint64_t offset, void* buffer, size_t n) = 0;
    // Writes all n bytes at offset; returns 0 or errno.
    virtual int writeAt(uint64_t offset, const void* data, size_t n) = 0;
    virtual int truncate(uint64_t size) = 0;
    virtual int sync() { return 0; }
    virtual bool writable() const = 0;
};

class MemoryImageStore : public ImageStore {
public:
    explicit MemoryImageStore(std::vector<uint8_t> bytes = {}, bool writable = true)
        : bytes_(std::move(bytes)), writable_(writable) {}
    uint64_t size() const override { return bytes_.size(); }
    ssize_t readAt(uint64_t offset, void* buffer, size_t n) override;
    int writeAt(uint64_t offset, const void* data, size_t n) override;
    int truncate(uint64_t size) override;
    bool writable() const override { return writable_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    bool writable_;
};

// An image file held open for the life of the store.
class FileImageStore : public ImageStore {
public:
    // Opens path read-write, or read-only when it cannot be written; returns
    // errno on failure.
    static int open(const std::string& path, std::unique_ptr<FileImageStore>& out);
    ~FileImageStore() override;
    FileImageStore(const FileImageStore&) = delete;
    FileImageStore& operator=(const FileImageStore&) = delete;

    uint64_t size() const override { return size_; }
    ssize_t readAt(uint64_t offset, void* buffer, size_t n) override;
    int writeAt(uint64_t offset, const void* data, size_t n) override;
    int truncate(uint64_t size) override;
    int sync() override;
    bool writable() const override { return writable_; }
    int fd() const { return fd_; }

private:
    FileImageStore(int fd, uint64_t size, bool writable) : fd_(fd), size_(size), writable_(writable) {}
    int fd_;
    uint64_t size_;
    bool writable_;
};

}  // namespace kit
