// Reads of a tape image through one buffer, so that walking its length
// words costs a few large reads instead of two small ones per record: the
// buffer grows while the reads go one way and shrinks to a page when they
// jump, so a single look at a far place stays cheap on a cold image.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "image_store.h"

namespace kit {

class ImageReader {
public:
    static constexpr size_t kPage = kPageSize;
    static constexpr size_t kLargest = 1 << 20;
    // Records from this size on are cheaper read straight into the
    // caller's buffer, in a read of their own, than copied out of the
    // buffer's large reads; below it the read costs more than the copy.
    static constexpr size_t kStraight = 64 * 1024;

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
    // Holds the n bytes at offset that were read past a record taken
    // straight into a caller's buffer (its trailer and the next length
    // word), so that the next record's length is at hand.
    void keep(uint64_t offset, const uint8_t* bytes, size_t n);
    // Forgets what it holds; called whenever the image is written or cut.
    void forget() { held_ = 0; }

private:
    int fill(uint64_t offset, size_t n);
    bool room(size_t n);

    ImageStore& store_;
    // Page-aligned: the kernel copies into it several times faster.
    PageBuffer buffer_;
    uint64_t at_ = 0;  // image offset of buffer_[0]
    size_t held_ = 0;  // valid bytes in buffer_
    size_t next_ = kPage;
};

}  // namespace kit
