// A buffer on a page boundary, for file and tape data that the kernel
// copies a page at a time.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace kit {

constexpr size_t kPageSize = 4096;

// The kernel copies between it and the page cache a page at a time,
// without the cost of an offset within each page.  Empty until
// allocate() succeeds.
class PageBuffer {
public:
    PageBuffer() = default;
    // Room for at least n bytes from the start; std::bad_alloc when no
    // memory is left.
    explicit PageBuffer(size_t n) {
        if (!allocate(n)) throw std::bad_alloc();
    }
    // Room for at least n bytes; false when no memory is left.
    bool allocate(size_t n) {
        size_t room = (n + kPageSize - 1) / kPageSize * kPageSize;
        data_.reset(static_cast<uint8_t*>(std::aligned_alloc(kPageSize, room)));
        size_ = data_ ? room : 0;
        return data_ != nullptr;
    }
    uint8_t* data() { return data_.get(); }
    size_t size() const { return size_; }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> data_;
    size_t size_ = 0;
};

// The whole pages of a large buffer made at once, not one fault at a
// time as they are first written; where the kernel cannot make them at
// once, they come as they are written.
inline void populate(void* at, size_t bytes) {
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(at) + kPageSize - 1) / kPageSize * kPageSize;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(at) + bytes) / kPageSize * kPageSize;
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace kit
