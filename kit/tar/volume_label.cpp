// Volume labels written and read.
#include "kit/tar/records/volume_label.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace kit::tar {

namespace {

// Writes a volume label as lines of text padded with NULs, and reads one back strictly.
// parseLabel() walks the text with one position that field() moves past each line, so the lines
// must come in the order formatLabel() writes them, with nothing after the last.
constexpr std::string_view kMagic = "KOVRANEX-VOLUME 1\n";

// "key VALUE\n" at text[at], moving at past it.
template <typename T>
bool field(std::string_view text, size_t& at, std::string_view key, T& out, int base = 10) {
    // The key is compared first, so the second substr() starts inside the text or at its end and
    // cannot throw.
    if (text.substr(at, key.size()) != key || text.substr(at + key.size(), 1) != " ") return false;
    at += key.size() + 1;
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return false;
    auto [stop, ec] = std::from_chars(text.data() + at, text.data() + end, out, base);
    if (ec != std::errc() || stop != text.data() + end) return false;
    at = end + 1;
    return true;
}

}  // namespace

std::vector<uint8_t> formatLabel(const VolumeLabel& label, size_t size) {
    char id[17];
    auto [end, ec] = std::to_chars(id, id + 16, label.archive, 16);
    std::string text(kMagic);
    text += label.kind == VolumeLabel::Kind::Continued ? "continued\n" : "continuation\n";
    // to_chars() writes no leading zeros, so archive 0x2a gets 14 of them to make 16 digits.
    text += "archive " + std::string(16 - static_cast<size_t>(end - id), '0') + std::string(id, end) + "\n";
    text += "volume " + std::to_string(label.volume) + "\n";
    text += "offset " + std::to_string(label.offset) + "\n";
    std::vector<uint8_t> record(size < 512 ? 512 : size, 0);
    std::memcpy(record.data(), text.data(), text.size());
    return record;
}

bool parseLabel(const uint8_t* data, size_t length, VolumeLabel& out) {
    // The length is tested first: it keeps the later reads, up to byte 261, inside the record.
    if (length < 512 || std::memcmp(data, kMagic.data(), kMagic.size()) != 0) return false;
    if (std::memcmp(data + 257, "ustar", 5) == 0) return false;
    const char* chars = reinterpret_cast<const char*>(data);
    std::string_view text(chars, strnlen(chars, 256));
    size_t at = kMagic.size();
    VolumeLabel label;
    if (text.substr(at, 10) == "continued\n") {
        label.kind = VolumeLabel::Kind::Continued;
        at += 10;
    } else if (text.substr(at, 13) == "continuation\n") {
        label.kind = VolumeLabel::Kind::Continuation;
        at += 13;
    } else {
        return false;
    }
    if (!field(text, at, "archive", label.archive, 16) || !field(text, at, "volume", label.volume) ||
        !field(text, at, "offset", label.offset) || at != text.size() || label.volume < 1 || label.offset < 0)
        return false;
    // Set only here, so a refused record leaves the caller's label as it was.
    out = label;
    return true;
}

}  // namespace kit::tar
