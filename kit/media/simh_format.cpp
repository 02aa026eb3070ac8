// Reading the items of a tape image forward and backward, checking every
// length word and trailer, and framing records for writing.
#include "simh_format.h"

#include <cstdio>
#include <cstring>

namespace kit::simh {

namespace {

std::string hex(uint32_t w) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", w);
    return text;
}

std::string at(uint64_t offset) { return " at byte " + std::to_string(offset); }

Item damaged(uint64_t offset, const std::string& what) {
    Item item;
    item.kind = ItemKind::Damaged;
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

// Reads the word at offset: 4 on success, the short count, or -errno.
ssize_t wordAt(ImageStore& store, uint64_t offset, uint32_t& word) {
    uint8_t bytes[4];
    ssize_t r = store.readAt(offset, bytes, 4);
    if (r == 4) word = getWord(bytes);
    return r;
}

// Classifies a length word; false with a reason when it is not a valid one.
bool checkRecordWord(uint32_t word, std::string& why) {
    if (word >= kReservedFrom) {
        why = "reserved marker " + hex(word);
        return false;
    }
    if (word & kReservedBits) {
        why = "reserved bits set in " + hex(word);
        return false;
    }
    if ((word & kLengthMask) == 0) {
        why = "bad flag on an empty record";
        return false;
    }
    return true;
}

Item simple(ItemKind kind, uint64_t start, uint64_t end) {
    Item item;
    item.kind = kind;
    item.start = start;
    item.end = end;
    return item;
}

}  // namespace

Item readForward(ImageStore& store, uint64_t offset) {
    uint32_t word = 0;
    ssize_t r = wordAt(store, offset, word);
    if (r < 0) return ioError(offset, r);
    if (r == 0) return simple(ItemKind::EndOfImage, offset, offset);
    if (r < 4) return damaged(offset, "cut inside a length word");
    if (word == kTapeMark) return simple(ItemKind::Mark, offset, offset + 4);
    if (word == kEraseGap) return simple(ItemKind::Gap, offset, offset + 4);
    if (word == kEndOfMedium) return simple(ItemKind::EndOfMedium, offset, offset);
    std::string why;
    if (!checkRecordWord(word, why)) return damaged(offset, why);
    uint32_t length = word & kLengthMask;
    uint64_t end = offset + framedSize(length);
    if (end > store.size())
        return damaged(offset, "cut inside a record of " + std::to_string(length) + " bytes");
    uint32_t trailer = 0;
    r = wordAt(store, end - 4, trailer);
    if (r < 0) return ioError(end - 4, r);
    if (r < 4) return damaged(end - 4, "cut inside a length word");
    if (trailer != word)
        return damaged(offset, "header " + hex(word) + " but trailer " + hex(trailer));
    Item item = simple(ItemKind::Record, offset, end);
    item.length = length;
    item.bad = (word & kBadRecord) != 0;
    return item;
}

Item readBackward(ImageStore& store, uint64_t offset) {
    if (offset == 0) return simple(ItemKind::EndOfImage, 0, 0);
    if (offset < 4) return damaged(0, "position inside the first length word");
    uint32_t word = 0;
    ssize_t r = wordAt(store, offset - 4, word);
    if (r < 0) return ioError(offset - 4, r);
    if (r < 4) return damaged(offset - 4, "cut inside a length word");
    if (word == kTapeMark) return simple(ItemKind::Mark, offset - 4, offset);
    if (word == kEraseGap) return simple(ItemKind::Gap, offset - 4, offset);
    std::string why;
    if (word == kEndOfMedium) return damaged(offset - 4, "end-of-medium word before the position");
    if (!checkRecordWord(word, why)) return damaged(offset - 4, why);
    uint32_t length = word & kLengthMask;
    uint64_t framed = framedSize(length);
    if (framed > offset)
        return damaged(offset - 4, "length " + std::to_string(length) + " reaches before the tape");
    uint64_t start = offset - framed;
    uint32_t header = 0;
    r = wordAt(store, start, header);
    if (r < 0) return ioError(start, r);
    if (header != word)
        return damaged(start, "header " + hex(header) + " but trailer " + hex(word));
    Item item = simple(ItemKind::Record, start, offset);
    item.length = length;
    item.bad = (word & kBadRecord) != 0;
    return item;
}

std::vector<uint8_t> frameRecord(const uint8_t* data, size_t length) {
    std::vector<uint8_t> out(framedSize(length), 0);
    uint32_t word = static_cast<uint32_t>(length);
    putWord(out.data(), word);
    if (length) std::memcpy(out.data() + 4, data, length);
    putWord(out.data() + out.size() - 4, word);
    return out;
}

}  // namespace kit::simh
