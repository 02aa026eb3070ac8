// SHA-256 through OpenSSL, and its text.
#include "kit/tar/files/content_digest.h"

#include <openssl/evp.h>

#include <new>

namespace kit::tar {

ContentHasher::ContentHasher() : context_(EVP_MD_CTX_new()) {
    if (!context_) throw std::bad_alloc();
    reset();
}

ContentHasher::~ContentHasher() { EVP_MD_CTX_free(context_); }

void ContentHasher::reset() { EVP_DigestInit_ex(context_, EVP_sha256(), nullptr); }

void ContentHasher::update(const void* data, size_t size) {
    if (size > 0) EVP_DigestUpdate(context_, data, size);
}

ContentDigest ContentHasher::finish() {
    ContentDigest out{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, out.data(), &length);
    reset();
    return out;
}

ContentDigest contentDigestOf(std::string_view bytes) {
    ContentHasher hasher;
    hasher.update(bytes.data(), bytes.size());
    return hasher.finish();
}

void appendDigestText(std::string& out, const ContentDigest& digest) {
    static const char kHex[] = "0123456789abcdef";
    for (uint8_t b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool parseDigestText(std::string_view text, ContentDigest& out) {
    if (text.size() != 2 * out.size()) return false;
    for (size_t i = 0; i < out.size(); ++i) {
        int high = hexValue(text[2 * i]), low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

}  // namespace kit::tar
