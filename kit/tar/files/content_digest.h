// The SHA-256 digest of a member's data, as the tape directory keeps it
// for a verify: made by Nettle (which libarchive loads anyway), a piece at
// a time, and written and read as 64 hexadecimal digits.
#pragma once

#include <nettle/sha2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kit::tar {

using ContentDigest = std::array<uint8_t, 32>;

class ContentHasher {
public:
    ContentHasher() { reset(); }

    // Starts a digest afresh.
    void reset() { sha256_init(&context_); }
    void update(const void* data, size_t size) { sha256_update(&context_, size, static_cast<const uint8_t*>(data)); }
    // The digest of what was given since reset(); starts afresh.
    ContentDigest finish() {
        ContentDigest out;
        sha256_digest(&context_, out.size(), out.data());
        return out;
    }

private:
    sha256_ctx context_;
};

// The digest of the bytes at once.
ContentDigest contentDigestOf(std::string_view bytes);

void appendDigestText(std::string& out, const ContentDigest& digest);
// 64 hexadecimal digits, either case; false when text is no such digest.
bool parseDigestText(std::string_view text, ContentDigest& out);

}  // namespace kit::tar
