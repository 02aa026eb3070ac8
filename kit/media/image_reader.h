// Reads of a tape image through one buffer, so that walking its length
// words costs a few large reads instead of two small ones per record: the
// buffer grows while the reads go one way and shrinks to a page when they
// jump, so a single look at a far place stays cheap on a cold image.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "image_store.h"

namespace kit {

class ImageReader {
public:
    static constexpr size_t kPage = 4096;
    static constexpr size_t kLargest = 1 << 20;

    explicit ImageReader(ImageStore& store) : store_(store) {}
    ImageStore& store() { return store_; }
    uint64_t size() const { return store_.size(); }

    // Up to n bytes at offset into out: the count (short at the end of the
    // image) or -errno.
    ssize_t read(uint64_t offset, void* out, size_t n);
    // Reads exactly a 32-bit word: 4, the short count, or -errno.
    ssize_t word(uint64_t offset, uint32_t& value);
    // Makes the buffer hold [offset, offset + n) where that is small, so
    // the reads of one record (length words and data) cost one fill.
    void hold(uint64_t offset, size_t n);
    // Forgets what it holds; called whenever the image is written or cut.
    void forget() { held_ = 0; }

private:
    int fill(uint64_t offset, size_t n);

    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    ImageStore& store_;
    // Page-aligned: the kernel copies into it several times faster.
    std::unique_ptr<uint8_t, Free> buffer_;
    size_t capacity_ = 0;
    uint64_t at_ = 0;  // image offset of buffer_[0]
    size_t held_ = 0;  // valid bytes in buffer_
    size_t next_ = kPage;
};

}  // namespace kit
