// The buffered image reader: fills that follow the last one (forward or
// backward) double up to kLargest; any other fill reads one page.
#include "image_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kit {

namespace {

uint64_t roundDown(uint64_t n, uint64_t unit) { return n / unit * unit; }
uint64_t roundUp(uint64_t n, uint64_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

bool ImageReader::room(size_t n) { return buffer_.size() >= n || buffer_.allocate(std::max(n, kLargest + 2 * kPage)); }

int ImageReader::fill(uint64_t offset, size_t n) {
    // Reads near the last fill, past its start or just before it, are a walk.
    uint64_t heldEnd = at_ + held_;
    bool forward = held_ > 0 && offset >= at_ && offset <= heldEnd + next_;
    bool backward = held_ > 0 && offset < at_ && offset + n + next_ >= at_;
    next_ = (forward || backward) ? std::min(next_ * 2, kLargest) : kPage;
    uint64_t start, end;
    if (backward) {
        end = roundUp(offset + n, kPage);
        start = end > next_ ? end - next_ : 0;
        start = std::min(start, roundDown(offset, kPage));
    } else {
        start = roundDown(offset, kPage);
        end = std::max<uint64_t>(start + next_, roundUp(offset + n, kPage));
    }
    size_t want = static_cast<size_t>(end - start);
    held_ = 0;
    if (!room(want)) return -ENOMEM;
    ssize_t got = store_.readAt(start, buffer_.data(), want);
    if (got < 0) return static_cast<int>(got);
    at_ = start;
    held_ = static_cast<size_t>(got);
    return 0;
}

ssize_t ImageReader::read(uint64_t offset, void* out, size_t n) {
    uint64_t size = store_.size();
    if (n == 0 || offset >= size) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size - offset));
    if (n >= kLargest) return store_.readAt(offset, out, n);
    if (offset < at_ || offset + n > at_ + held_) {
        if (int e = fill(offset, n); e < 0) return e;
    }
    uint64_t heldEnd = at_ + held_;
    if (offset < at_ || offset >= heldEnd) return 0;
    size_t count = static_cast<size_t>(std::min<uint64_t>(n, heldEnd - offset));
    std::memcpy(out, buffer_.data() + (offset - at_), count);
    return static_cast<ssize_t>(count);
}

void ImageReader::keep(uint64_t offset, const uint8_t* bytes, size_t n) {
    held_ = 0;
    if (!room(n)) return;
    std::memcpy(buffer_.data(), bytes, n);
    at_ = offset;
    held_ = n;
    next_ = kPage;
}

void ImageReader::hold(uint64_t offset, size_t n) {
    uint64_t size = store_.size();
    if (n >= kLargest / 2 || offset >= size) return;
    n = static_cast<size_t>(std::min<uint64_t>(n, size - offset));
    if (offset < at_ || offset + n > at_ + held_) fill(offset, n);
}

ssize_t ImageReader::word(uint64_t offset, uint32_t& value) {
    uint8_t bytes[4];
    ssize_t r = read(offset, bytes, 4);
    if (r == 4)
        value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return r;
}

}  // namespace kit
