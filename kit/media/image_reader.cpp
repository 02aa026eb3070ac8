// The buffered image reader: fills that go on from a buffer read out in
// order (forward) or that walk backward (a second fill in a row just
// before the one before) double up to kLargest; any other fill, a single
// look back included, reads what was asked and one record of the size
// last held after it (a page at least when no record was held yet).
#include "kit/media/image_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kit::media {

namespace {

uint64_t roundDown(uint64_t n, uint64_t unit) { return n / unit * unit; }
uint64_t roundUp(uint64_t n, uint64_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

bool ImageReader::room(size_t n) { return buffer_.size() >= n || buffer_.allocate(std::max(n, kLargest + 2 * kPage)); }

void ImageReader::touch(uint64_t offset, size_t n) {
    if (n == 0) return;
    uint64_t base = at_ / kPage;
    uint64_t first = offset / kPage - base, end = (offset + n - 1) / kPage + 1 - base;
    for (uint64_t page = first; page < end && page < kPages; ++page) touched_.set(page);
}

// At least half the buffer's pages before offset's were read from: the
// reads go through the image in order, and reading ahead pays.  Fewer
// means records were spaced over, whose data is not wanted.
bool ImageReader::readOutTo(uint64_t offset) const {
    if (held_ == 0 || offset < at_ || offset > at_ + held_) return false;
    uint64_t pages = offset / kPage - at_ / kPage + 1;
    return 2 * touched_.count() >= pages;
}

int ImageReader::fill(uint64_t offset, size_t n) {
    bool forward = readOutTo(offset) || (scanning_ && held_ > 0 && offset >= at_ && offset <= at_ + held_);
    // Just before what was held: within a record, or a read of the size
    // reached, of its start.  Once is a look back (a landing); twice in a
    // row, the reads go backward.
    bool behind = held_ > 0 && offset < at_ && offset + n + next_ + recordHint_ >= at_;
    bool backward = behind && behindBefore_;
    behindBefore_ = behind;
    next_ = (forward || backward) ? std::min(next_ * 2, kLargest) : kPage;
    uint64_t start, end;
    size_t skew = 0;
    if (backward) {
        // What is asked and the record at it, and before them what the
        // reads going backward will want next.
        end = roundUp(offset + n + recordHint_, kPage);
        start = end > next_ ? end - next_ : 0;
        start = std::min(start, roundDown(offset, kPage));
    } else if (!forward && recordHint_ > 0) {
        // A jump is most often a landing whose record is read next: that
        // record, the length word before it (checked at a landing) and the
        // one after, and no more of their pages.  The record's data goes to
        // the place within a page of the last buffer it was copied to.
        start = offset - std::min<uint64_t>(offset, 4);
        end = offset + n + recordHint_;
        skew = static_cast<size_t>((outPhase_ + kPage - (offset + n - start) % kPage) % kPage);
    } else {
        start = roundDown(offset, kPage);
        end = std::max<uint64_t>(start + next_, roundUp(offset + n, kPage));
    }
    size_t want = static_cast<size_t>(end - start);
    held_ = 0;
    touched_.reset();
    if (!room(want + skew)) return -ENOMEM;
    ssize_t got = store_.readAt(start, buffer_.data() + skew, want);
    if (got < 0) return static_cast<int>(got);
    skew_ = skew;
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
    std::memcpy(out, buffer_.data() + skew_ + (offset - at_), count);
    if (count > 4) outPhase_ = reinterpret_cast<uintptr_t>(out) % kPage;  // not a length word's
    touch(offset, count);
    return static_cast<ssize_t>(count);
}

void ImageReader::keep(uint64_t offset, const uint8_t* bytes, size_t n) {
    held_ = 0;
    touched_.reset();
    if (!room(n)) return;
    std::memcpy(buffer_.data(), bytes, n);
    skew_ = 0;
    at_ = offset;
    held_ = n;
    next_ = kPage;
    behindBefore_ = false;
}

void ImageReader::hold(uint64_t offset, size_t n) {
    uint64_t size = store_.size();
    if (n >= kLargest / 2) {
        // Too large to hold, and read straight: as for any such record, a
        // jump reads nothing beyond its request.
        recordHint_ = 0;
        return;
    }
    if (offset >= size) return;
    recordHint_ = n < kStraight ? n : 0;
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

}  // namespace kit::media
