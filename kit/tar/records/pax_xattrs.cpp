// Extended attribute records.
#include "kit/tar/records/pax_xattrs.h"

#include <algorithm>
#include <string_view>

namespace kit::tar {

namespace {

constexpr std::string_view kSchily = "SCHILY.xattr.";
constexpr std::string_view kLibarchive = "LIBARCHIVE.xattr.";
constexpr std::string_view kSelinux = "RHT.security.selinux";

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// '%' is escaped as well as '=', so a name that already holds "%3D" survives the round trip:
// "a%3D" is written as "a%253D" and fromGnuName gives "a%3D" back.
std::string gnuName(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '%')
            out += "%25";
        else if (c == '=')
            out += "%3D";
        else
            out += c;
    }
    return out;
}

// Undoes gnuName in one pass, so text it has just decoded is not decoded again. Other sequences,
// "%3d" in lower case among them, stay as they are.
std::string fromGnuName(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // With '%' as the last character, i + 1 equals the size, which substr accepts and answers
        // with an empty view.
        if (name[i] == '%' && name.substr(i + 1, 2) == "25") {
            out += '%';
            i += 2;
        } else if (name[i] == '%' && name.substr(i + 1, 2) == "3D") {
            out += '=';
            i += 2;
        } else {
            out += name[i];
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string fromUrlName(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // Both digits must lie inside the name: "%41" becomes 'A', while a cut "%4" is kept
        // literally.
        int high = i + 2 < name.size() ? hexDigit(name[i + 1]) : -1;
        int low = i + 2 < name.size() ? hexDigit(name[i + 2]) : -1;
        if (name[i] == '%' && high >= 0 && low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += name[i];
        }
    }
    return out;
}

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Six bits come in per digit and a byte goes out once eight are held. "TWE=" brings 18 bits: 'M',
// 'a', and two left over that are dropped. Bits already used shift out of the top of the unsigned
// value harmlessly.
std::string fromBase64(std::string_view text) {
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        int digit = base64Digit(c);
        if (digit < 0) continue;  // padding and line ends
        bits = (bits << 6) | static_cast<unsigned>(digit);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return out;
}

// A later record of the same name replaces the value, so each name stays once and the last one
// wins.
void keep(Xattrs& out, std::string name, std::string value) {
    for (auto& [have, was] : out)
        if (have == name) {
            was = std::move(value);
            return;
        }
    out.emplace_back(std::move(name), std::move(value));
}

}  // namespace

PaxRecords xattrRecords(const Xattrs& xattrs) {
    PaxRecords records;
    for (const auto& [name, value] : xattrs) records.push_back(PaxRecord{std::string(kSchily) + gnuName(name), value});
    return records;
}

bool isXattrRecord(const std::string& key) {
    return startsWith(key, kSchily) || startsWith(key, kLibarchive) || key == kSelinux;
}

Xattrs xattrsOf(const PaxRecords& records) {
    // Settled over all records before any is read, since their order is not fixed: a single
    // libarchive record makes every SCHILY one ignored, whatever its name.
    bool libarchive =
        std::any_of(records.begin(), records.end(), [](const PaxRecord& r) { return startsWith(r.key, kLibarchive); });
    Xattrs out;
    // The SELinux record counts in both cases, and shares the name "security.selinux" with a
    // prefixed record of it, so whichever comes later holds.
    for (const PaxRecord& r : records) {
        std::string_view key = r.key;
        if (libarchive && startsWith(key, kLibarchive))
            keep(out, fromUrlName(key.substr(kLibarchive.size())), fromBase64(r.value));
        else if (!libarchive && startsWith(key, kSchily) && key.size() > kSchily.size())
            keep(out, fromGnuName(key.substr(kSchily.size())), r.value);
        else if (key == kSelinux)
            keep(out, "security.selinux", r.value);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kit::tar
