// GNU tar's continuation headers made, and found at the start of a part.
#include "kit/tar/records/continuation_head.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "kit/tar/records/pax_records.h"

namespace kit::tar {

namespace {

constexpr size_t kBlock = 512;
constexpr uint64_t kLargestSize = 077777777777;  // eleven octal digits

// The sum can wrap for n near 2^64, so continuationHeadLength checks a size against the data's
// length before it comes here.
size_t padded(uint64_t n) { return static_cast<size_t>((n + kBlock - 1) / kBlock * kBlock); }

// width - 1 octal digits and a NUL; 0 where the value does not fit.
void putOctal(uint8_t* field, size_t width, uint64_t value) {
    char text[24];
    // Zero padding fills the field: 0644 in a field of 8 becomes "0000644". A value with too many
    // digits makes snprintf return more than width - 1, which is how the next step notices it. 24
    // bytes hold even a full 64-bit value, 22 octal digits and the NUL.
    int n =
        std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
    if (n != static_cast<int>(width - 1)) n = std::snprintf(text, sizeof text, "%0*o", static_cast<int>(width - 1), 0);
    std::memcpy(field, text, width - 1);
    field[width - 1] = 0;
}

// A ustar header block, of the kind GNU tar writes for these headers.
std::string header(const std::string& name, char type, uint64_t size) {
    uint8_t block[kBlock] = {};
    // A name over 100 bytes is cut here and the prefix field stays empty, so a long name needs a
    // path record in an extended header before this one.
    std::memcpy(block, name.data(), std::min<size_t>(name.size(), 100));
    putOctal(block + 100, 8, 0644);
    putOctal(block + 108, 8, getuid());
    putOctal(block + 116, 8, getgid());
    putOctal(block + 124, 12, size);
    putOctal(block + 136, 12, 0);
    block[156] = static_cast<uint8_t>(type);
    std::memcpy(block + 257, "ustar", 6);
    std::memcpy(block + 263, "00", 2);
    std::string text(reinterpret_cast<const char*>(block), kBlock);
    setChecksum(text.data());
    return text;
}

std::string extended(const std::string& name, char type, const std::string& records) {
    // The size of 0 is only a placeholder: headerWithData writes the records' length into the
    // field and sums the block again.
    return headerWithData(header(name, type, 0).data(), records);
}

// The records of a continuation's headers, in order.
std::string paxRecords(std::initializer_list<std::pair<std::string_view, std::string_view>> records) {
    std::string data;
    for (const auto& [key, value] : records) appendPaxRecord(data, key, value);
    return data;
}

// A ustar header block whose checksum holds: its type and the size it gives.
bool readHeader(const uint8_t* block, char& type, uint64_t& size) {
    std::string_view text(reinterpret_cast<const char*>(block), kBlock);
    int64_t n = 0;
    // Only five bytes of the magic are compared, so the NUL or blank that may follow them does not
    // matter. A base-256 size can be negative and is refused before the cast to unsigned.
    if (text.substr(257, 5) != "ustar" || !isTarHeader(text) || !headerNumber(text.substr(124, 12), n) || n < 0)
        return false;
    size = static_cast<uint64_t>(n);
    type = text[156];
    return true;
}

bool isExtended(char type) { return type == 'x' || type == 'g'; }

}  // namespace

// Members must be added in stream order, since only the front is looked at. One goes once its end
// is on the tape: with start 1024 and size 600 it stays while written is 1623 and goes at 1624.
void MembersInData::add(std::string name, int64_t start, int64_t size, int64_t written) {
    while (!members_.empty() && members_.front().start + members_.front().size <= written) members_.pop_front();
    members_.push_back(Member{std::move(name), start, size});
}

// The range is half open, so an offset in a header or in padding finds nothing, nor does a member
// without data. For start 1024 and size 5000, offset 3024 gives 2000 bytes before and 3000 left.
std::optional<ContinuedMember> MembersInData::at(int64_t offset) const {
    for (const Member& m : members_)
        if (m.start <= offset && offset < m.start + m.size)
            return ContinuedMember{m.name, offset - m.start, m.start + m.size - offset};
    return std::nullopt;
}

std::vector<uint8_t> formatContinuationHead(const ContinuedMember& member, int volume) {
    const std::string n = std::to_string(volume);
    std::string head = extended("GlobalHead." + n, 'g',
                                paxRecords({{"GNU.volume.filename", member.name},
                                            {"GNU.volume.size", std::to_string(member.left)},
                                            {"GNU.volume.offset", std::to_string(member.offset)}}));
    // The directory keeps its slash, so the pieces join as they are: "a/b.txt" on volume 2 gives
    // "a/", "b.txt.2" and the part "a/GNUFileParts/b.txt.2". Without a slash the directory is
    // empty.
    const size_t slash = member.name.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : member.name.substr(0, slash + 1);
    const std::string base = member.name.substr(dir.size()) + "." + n;
    const std::string part = dir + "GNUFileParts/" + base;
    const uint64_t left = static_cast<uint64_t>(member.left);
    std::string own;
    if (part.size() > 100) appendPaxRecord(own, "path", part);
    // Eleven octal digits end at 8589934591 bytes. Past that the size goes into a record and the
    // header's own field is written as 0.
    if (left > kLargestSize) appendPaxRecord(own, "size", std::to_string(left));
    if (!own.empty()) head += extended(dir + "GNUFileParts/PaxHeaders/" + base, 'x', own);
    head += header(part, '0', left > kLargestSize ? 0 : left);
    return std::vector<uint8_t>(head.begin(), head.end());
}

size_t continuationHeadLength(const uint8_t* data, size_t length) {
    char type = 0;
    uint64_t size = 0;
    // Comparing size with length first keeps padded() from wrapping on a huge size; the padded end
    // is then checked on its own.
    if (length < kBlock || !readHeader(data, type, size) || type != 'g' || size > length) return 0;
    const size_t global = kBlock + padded(size);
    if (global > length) return 0;
    // The header after it, its own extended header first.
    size_t at = global;
    // From here on a failure still returns the global header's length, as that header has already
    // been found whole.
    if (at + kBlock > length || !readHeader(data + at, type, size)) return global;
    if (type == 'x') {
        if (size > length) return global;
        at += kBlock + padded(size);
        if (at + kBlock > length || !readHeader(data + at, type, size)) return global;
    }
    // Only headers are counted, not the data after them. Global records of 100 bytes and a plain
    // header give 1024 + 512 = 1536; a second extended header in that place leaves 1024.
    return isExtended(type) ? global : at + kBlock;
}

}  // namespace kit::tar
