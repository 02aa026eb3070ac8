// Reading and writing the bytes in memory.
#include "tests/doubles/memory_image_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kittest {

// Reads at or past the end return 0 and those crossing it come back short; writes grow the vector,
// zero-filling any gap, and report failure as an errno value.
ssize_t MemoryImageStore::readAt(uint64_t offset, void* buffer, size_t n) {
    if (offset >= bytes_.size()) return 0;
    size_t count = std::min<uint64_t>(n, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, count);
    return static_cast<ssize_t>(count);
}

int MemoryImageStore::writeAt(uint64_t offset, const void* data, size_t n) {
    if (!writable_) return EROFS;
    size_t put = n;
    // With room_ 10, a first write of 8 succeeds and leaves 2; a second of 8 stores 2 bytes, then
    // returns failure_.
    if (failure_ != 0) put = std::min(n, room_);
    if (offset + put > bytes_.size()) bytes_.resize(offset + put);
    if (put) std::memcpy(bytes_.data() + offset, data, put);
    if (failure_ != 0) {
        room_ -= put;
        if (put < n) return failure_;
    }
    return 0;
}

int MemoryImageStore::truncate(uint64_t size) {
    if (!writable_) return EROFS;
    bytes_.resize(size);
    return 0;
}

}  // namespace kittest
