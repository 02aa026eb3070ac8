// The SHA-256 digest of a member's data, as the tape directory keeps it
// for a verify: made through OpenSSL's EVP interface, a piece at a time,
// and written and read as 64 hexadecimal digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace kit::tar {

using ContentDigest = std::array<uint8_t, 32>;

class ContentHasher {
public:
    ContentHasher();
    ~ContentHasher();
    ContentHasher(const ContentHasher&) = delete;
    ContentHasher& operator=(const ContentHasher&) = delete;

    // Starts a digest afresh.
    void reset();
    void update(const void* data, size_t size);
    // The digest of what was given since reset(); starts afresh.
    ContentDigest finish();

private:
    evp_md_ctx_st* context_;
};

// The digest of the bytes at once.
ContentDigest contentDigestOf(std::string_view bytes);

void appendDigestText(std::string& out, const ContentDigest& digest);
// 64 hexadecimal digits, either case; false when text is no such digest.
bool parseDigestText(std::string_view text, ContentDigest& out);

}  // namespace kit::tar
