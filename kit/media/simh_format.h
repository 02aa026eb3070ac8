// The tape image format: 32-bit little-endian length words framing each
// record, tape marks, erase gaps (whole and half) and the end-of-medium
// word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/media/image_reader.h"

namespace kit::media::simh {

constexpr uint32_t kTapeMark = 0x00000000;
constexpr uint32_t kEndOfMedium = 0xFFFFFFFF;
constexpr uint32_t kEraseGap = 0xFFFFFFFE;
// A gap written from the middle of a word leaves a half word of it: read
// forward it shows as kHalfGapForward, read backward as
// kHalfGapBackward or, against the upper half of a record's length word,
// as a word that kHalfGapBackwardMask turns into kHalfGapInRecord.
// Either way the reader moves on by half a word and is in step again.
constexpr uint32_t kHalfGapForward = 0xFFFEFFFF;
constexpr uint32_t kHalfGapBackward = 0xFFFFFFFF;
constexpr uint32_t kHalfGapBackwardMask = ~0x000080FFu;
constexpr uint32_t kHalfGapInRecord = 0xFFFF0000;
constexpr uint32_t kReservedFrom = 0xFF000000;
constexpr uint32_t kBadRecord = 0x80000000;
constexpr uint32_t kLengthMask = 0x00FFFFFF;
constexpr uint32_t kReservedBits = 0x7F000000;

enum class ItemKind {
    Record,
    Mark,
    Gap,          // an erase gap or half of one: passed over
    EndOfMedium,  // the end-of-medium word: nothing recorded from here
    EndOfImage,   // forward: the image ends; backward: beginning of tape
    // Forward: a record whose length word or trailer the end of the image
    // cuts off (a writer stopped in the middle of it).  Nothing whole is
    // recorded from here: the end of data, to be written over.
    Cut,
    Damaged,
    IoError,
};

// One item of the image, from start to end (end is past its trailer).
struct Item {
    ItemKind kind = ItemKind::EndOfImage;
    uint64_t start = 0;
    uint64_t end = 0;
    uint32_t length = 0;  // data bytes of a record (0 for a bad empty record)
    bool bad = false;     // record flagged bad
    std::string problem;  // for Damaged and IoError, naming the byte offset
};

// The item that begins at offset.
Item readForward(ImageReader& image, uint64_t offset);
// The item that ends at offset.
Item readBackward(ImageReader& image, uint64_t offset);

// Bytes a record of length data bytes takes in the image.
inline uint64_t framedSize(size_t length) { return 8 + length + (length & 1); }
// The record framed for the image at out, framedSize(length) bytes:
// length, data, pad byte if odd, length.
void frameRecord(const uint8_t* data, size_t length, uint8_t* out);
// What follows a record's data: the pad byte if its length is odd, then
// the length again; returns how many bytes (4 or 5) went to out.
size_t frameTail(size_t length, uint8_t* out);

inline void putWord(uint8_t* p, uint32_t w) {
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
    p[2] = static_cast<uint8_t>(w >> 16);
    p[3] = static_cast<uint8_t>(w >> 24);
}
inline uint32_t getWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace kit::media::simh
