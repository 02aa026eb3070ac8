// Reads of a tape image through one buffer, so that walking its length
// words costs a few large reads instead of two small ones per record.  The
// buffer grows only while what it held is read out in order (records read
// one after another, or length words dense enough that the pages between
// them are worth having); a jump past bytes nobody read (a space over
// records, a landing on a far record) reads what is asked and one record
// of the size last held, so spaced-over data is never read, nor the rest of
// the pages the landing's record lies in.
#pragma once

#include <sys/types.h>

#include <bitset>
#include <cstddef>
#include <cstdint>

#include "kit/media/image_store.h"

namespace kit::media {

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
    // the reads of one record (length words and data) cost one fill.  A
    // hold says what may be read, not what was: only read() and word()
    // count as reading the buffer out.
    void hold(uint64_t offset, size_t n);
    // Holds the n bytes at offset that were read past a record taken
    // straight into a caller's buffer (its trailer and the next length
    // word), so that the next record's length is at hand.
    void keep(uint64_t offset, const uint8_t* bytes, size_t n);
    // Forgets what it holds; called whenever the image is written or cut.
    void forget() { held_ = 0; }

    // For as long as it lives, every fill that goes on from what is held
    // grows as reads in order do, whatever was read of it: for a walk over
    // the whole image (an index made again), which wants the length words
    // of every record and so every page, in the largest reads.
    class Scan {
    public:
        explicit Scan(ImageReader& reader) : reader_(reader) { reader_.scanning_ = true; }
        ~Scan() { reader_.scanning_ = false; }
        Scan(const Scan&) = delete;
        Scan& operator=(const Scan&) = delete;

    private:
        ImageReader& reader_;
    };

private:
    int fill(uint64_t offset, size_t n);
    bool room(size_t n);
    // Notes that the callers read [offset, offset + n) out of the buffer.
    void touch(uint64_t offset, size_t n);
    // Whether a fill at offset goes on from a buffer read out in order.
    bool readOutTo(uint64_t offset) const;

    ImageStore& store_;
    // Page-aligned: the kernel copies into it several times faster.
    PageBuffer buffer_;
    uint64_t at_ = 0;  // image offset of buffer_[skew_]
    size_t skew_ = 0;  // where in buffer_ the bytes held begin
    size_t held_ = 0;  // valid bytes from there
    // Where within a page the last buffer read() copied to begins.  A copy
    // whose destination lies a few bytes past its source's place within a
    // page runs some thirty times slower than one between the same places
    // (rep movsb); a landing puts its record's data where the caller's
    // buffer is, which is most often the same one each time.
    size_t outPhase_ = 0;
    size_t next_ = kPage;
    // The buffer's pages the callers read from since it was filled (a
    // fill is at most a read under kLargest and what it rounds up to).
    static constexpr size_t kPages = 2 * kLargest / kPage + 4;
    std::bitset<kPages> touched_;
    // The framed size of the last record held, when it is small enough to
    // be read through the buffer: what a jump reads beyond its request.
    size_t recordHint_ = 0;
    // The last fill was just before the one before it.
    bool behindBefore_ = false;
    bool scanning_ = false;
};

}  // namespace kit::media
