// The digest of bytes at once, and its text.
#include "kit/tar/files/content_digest.h"

namespace kit::tar {

// Turns bytes into a SHA-256 digest, and a digest to and from 64 hexadecimal digits; writing gives
// lower case, while reading takes either case through a table with an entry for each byte value.
ContentDigest contentDigestOf(std::string_view bytes) {
    ContentHasher hasher;
    hasher.update(bytes.data(), bytes.size());
    return hasher.finish();
}

void appendDigestText(std::string& out, const ContentDigest& digest) {
    static const char kHex[] = "0123456789abcdef";
    char text[2 * digest.size()];
    for (size_t i = 0; i < digest.size(); ++i) {
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 15];
    }
    // sizeof, as text has no closing null: 64 characters exactly.
    out.append(text, sizeof text);
}

namespace {

// Of each byte, its value as a hexadecimal digit, or 16.
struct HexDigits {
    uint8_t value[256];
    constexpr HexDigits() : value() {
        for (int c = 0; c < 256; ++c)
            value[c] = c >= '0' && c <= '9'   ? static_cast<uint8_t>(c - '0')
                       : c >= 'a' && c <= 'f' ? static_cast<uint8_t>(c - 'a' + 10)
                       : c >= 'A' && c <= 'F' ? static_cast<uint8_t>(c - 'A' + 10)
                                              : 16;
    }
};
constexpr HexDigits kHexDigits;

}  // namespace

bool parseDigestText(std::string_view text, ContentDigest& out) {
    if (text.size() != 2 * out.size()) return false;
    unsigned bad = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned high = kHexDigits.value[static_cast<uint8_t>(text[2 * i])];
        unsigned low = kHexDigits.value[static_cast<uint8_t>(text[2 * i + 1])];
        // Digits are at most 15, so bit 16 comes only from the table's mark for other characters;
        // it is gathered over the loop and judged once after it, out being filled even when the
        // result is false.
        bad |= (high | low) & 16;
        out[i] = static_cast<uint8_t>(high << 4 | (low & 15));
    }
    return bad == 0;
}

}  // namespace kit::tar
