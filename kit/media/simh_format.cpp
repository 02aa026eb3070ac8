// Reading the items of a tape image forward and backward, checking every
// length word and trailer, and framing records for writing.
#include "kit/media/simh_format.h"

#include <cstdio>
#include <cstring>

namespace kit::media::simh {

namespace {

// Steps through a tape image one item at a time, in either direction, and frames records for
// writing. A caller goes on from an item's end when moving forward and from its start when moving
// backward. The same length word stands on both sides of a record, which lets it be read from
// either end and checked against its other copy. Trouble comes back as an item with a kind and a
// message, so each result must be looked at before the position moves.
std::string hex(uint32_t w) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", w);
    return text;
}

std::string at(uint64_t offset) { return " at byte " + std::to_string(offset); }

Item damaged(uint64_t offset, const std::string& what) {
    Item item;
    item.kind = ItemKind::Damaged;
    // No extent: the item gives no place beyond the damage to go on from.
    item.start = item.end = offset;
    item.problem = "tape image damaged" + at(offset) + ": " + what;
    return item;
}

Item ioError(uint64_t offset, ssize_t r) {
    Item item;
    item.kind = ItemKind::IoError;
    item.start = item.end = offset;
    item.problem = "cannot read the tape image" + at(offset) + ": " + std::strerror(static_cast<int>(-r));
    return item;
}

// False with a reason when word is no valid record length word.
bool checkRecordWord(uint32_t word, std::string& why) {
    if (word >= kReservedFrom) {
        why = "reserved marker " + hex(word);
        return false;
    }
    if (word & kReservedBits) {
        why = "reserved bits set in " + hex(word);
        return false;
    }
    return true;
}

Item cut(uint64_t offset, uint64_t size, const std::string& what) {
    Item item;
    item.kind = ItemKind::Cut;
    item.start = offset;
    // The end is the end of the image, so the item covers all that is left of the unfinished
    // write.
    item.end = size;
    item.problem = what + " cut off by the end of the tape image" + at(offset);
    return item;
}

Item simple(ItemKind kind, uint64_t start, uint64_t end) {
    Item item;
    item.kind = kind;
    item.start = start;
    item.end = end;
    return item;
}

Item record(uint32_t word, uint64_t start, uint64_t end) {
    Item item = simple(ItemKind::Record, start, end);
    // The top bit is a flag, not length: 0x80000050 is a bad record of 80 bytes.
    item.length = word & kLengthMask;
    item.bad = (word & kBadRecord) != 0;
    return item;
}

}  // namespace

Item readForward(ImageReader& image, uint64_t offset) {
    uint32_t word = 0;
    ssize_t r = image.word(offset, word);
    if (r < 0) return ioError(offset, r);
    if (r == 0) return simple(ItemKind::EndOfImage, offset, offset);
    if (r < 4) return cut(offset, offset + static_cast<uint64_t>(r), "a length word");
    // The special words are tested before checkRecordWord(), which would refuse the gap and
    // end-of-medium words as reserved markers.
    if (word == kTapeMark) return simple(ItemKind::Mark, offset, offset + 4);
    if (word == kEraseGap) return simple(ItemKind::Gap, offset, offset + 4);
    // Start and end are equal, so reading on from here finds the same word again.
    if (word == kEndOfMedium) return simple(ItemKind::EndOfMedium, offset, offset);
    // Only two bytes are passed: in FF FF FE FF FF FF the next word then starts at FE and reads as
    // a whole gap.
    if (word == kHalfGapForward) return simple(ItemKind::Gap, offset, offset + 2);
    std::string why;
    if (!checkRecordWord(word, why)) return damaged(offset, why);
    uint32_t length = word & kLengthMask;
    // A record of 5 bytes at offset 100 takes 4 + 5 + 1 + 4 = 14 bytes, so it ends at 114 with its
    // trailer at 110. An end past the image makes it a cut record, before any trailer is read.
    uint64_t end = offset + framedSize(length);
    if (end > image.size()) return cut(offset, image.size(), "a record of " + std::to_string(length) + " bytes");
    image.hold(offset, end - offset);
    uint32_t trailer = 0;
    r = image.word(end - 4, trailer);
    if (r < 0) return ioError(end - 4, r);
    if (r < 4) return damaged(end - 4, "cut inside a length word");
    if (trailer != word) return damaged(offset, "header " + hex(word) + " but trailer " + hex(trailer));
    return record(word, offset, end);
}

Item readBackward(ImageReader& image, uint64_t offset) {
    if (offset == 0) return simple(ItemKind::EndOfImage, 0, 0);
    if (offset < 4) {
        // Only a half gap at the very beginning ends two bytes in.
        uint8_t half[2] = {0, 0};
        if (offset == 2 && image.read(0, half, 2) == 2 && half[0] == 0xFF && half[1] == 0xFF)
            return simple(ItemKind::Gap, 0, 2);
        return damaged(0, "position inside the first length word");
    }
    uint32_t word = 0;
    ssize_t r = image.word(offset - 4, word);
    if (r < 0) return ioError(offset - 4, r);
    if (r < 4) return damaged(offset - 4, "cut inside a length word");
    if (word == kTapeMark) return simple(ItemKind::Mark, offset - 4, offset);
    if (word == kEraseGap) return simple(ItemKind::Gap, offset - 4, offset);
    // Backward, 0xFFFFFFFF is half a gap, though forward the same value ends the medium. The mask
    // clears the bits that the upper half of a record's length word may set: after a trailer
    // 0x80010200 the word reads 0xFFFF8001, which masks to 0xFFFF0000.
    if (word == kHalfGapBackward || (word & kHalfGapBackwardMask) == kHalfGapInRecord)
        return simple(ItemKind::Gap, offset - 2, offset);
    std::string why;
    if (!checkRecordWord(word, why)) return damaged(offset - 4, why);
    uint32_t length = word & kLengthMask;
    uint64_t framed = framedSize(length);
    // Keeps the unsigned subtraction below from wrapping: a length of 5 needs 14 bytes, which
    // cannot end at offset 10.
    if (framed > offset) return damaged(offset - 4, "length " + std::to_string(length) + " reaches before the tape");
    uint64_t start = offset - framed;
    image.hold(start, framed);
    uint32_t header = 0;
    r = image.word(start, header);
    if (r < 0) return ioError(start, r);
    if (r < 4) return damaged(start, "cut inside a length word");
    // The trailer was read first here, so the header is the copy being checked.
    if (header != word) return damaged(start, "header " + hex(header) + " but trailer " + hex(word));
    return record(word, start, offset);
}

void frameRecord(const uint8_t* data, size_t length, uint8_t* out) {
    // The length must fit in kLengthMask, since higher bits would be read back as the bad flag or
    // as reserved bits.
    putWord(out, static_cast<uint32_t>(length));
    // An empty record may come with a null pointer, which memcpy must not be given.
    if (length) std::memcpy(out + 4, data, length);
    frameTail(length, out + 4 + length);
}

// For a length of 5 this writes a zero pad byte and then 05 00 00 00, and returns 5. It writes at
// out directly, so the tail can be built apart from the data.
size_t frameTail(size_t length, uint8_t* out) {
    size_t pad = length & 1;
    if (pad) out[0] = 0;
    putWord(out + pad, static_cast<uint32_t>(length));
    return pad + 4;
}

}  // namespace kit::media::simh
