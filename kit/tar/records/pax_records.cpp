// Pax records and tar header blocks.
#include "kit/tar/records/pax_records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kit::tar {

namespace {

constexpr size_t kNameField = 0, kNameLength = 100;
constexpr size_t kModeField = 100, kUidField = 108, kGidField = 116;
constexpr size_t kSizeField = 124, kMtimeField = 136, kChecksumField = 148, kTypeField = 156;
constexpr size_t kLinkField = 157, kMagicField = 257, kPrefixField = 345, kPrefixLength = 155;

// 0 stays 0, 512 stays 512 and 1000 becomes 1024.
size_t padded(int64_t size) { return static_cast<size_t>((size + kTarBlock - 1) / kTarBlock * kTarBlock); }

// value must fit in width - 1 octal digits; 1000 in a field of 12 is written as "00000001750" and
// a NUL.
void putOctal(char* block, size_t at, size_t width, uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
    std::memcpy(block + at, text, width - 1);
    block[at + width - 1] = '\0';
}

// The checksum as the header holds it, against the one its bytes give
// (its own field counted as blanks).  A block of zeros, an archive's end,
// holds no checksum at all.
bool checksumHolds(std::string_view block) {
    int64_t stored = 0;
    if (!headerNumber(block.substr(kChecksumField, 8), stored)) return false;
    // Every header of a listing passes here: the whole block is summed in
    // one loop the compiler makes wide (into 32 bits: a 64-bit sum made a
    // listing slower), then its checksum field taken out again.
    uint32_t sum = 0;
    for (size_t i = 0; i < kTarBlock; ++i) sum += static_cast<unsigned char>(block[i]);
    for (size_t i = kChecksumField; i < kChecksumField + 8; ++i) sum -= static_cast<unsigned char>(block[i]);
    // 8 * ' ' is 256, the field's eight bytes counted as blanks, just as setChecksum counts them.
    return static_cast<int64_t>(sum) + 8 * ' ' == stored;
}

// The records of data into out from out[used] on, each into a record
// already there where there is one (its strings' room kept), used counting
// them; out keeps what it held past used.
bool parseRecordsInto(std::string_view data, PaxRecords& out, size_t& used) {
    size_t at = 0;
    while (at < data.size()) {
        size_t space = data.find(' ', at);
        if (space == std::string_view::npos || space == at) return false;
        size_t length = 0;
        for (size_t i = at; i < space; ++i) {
            // Stopping as soon as length passes the data's size also keeps a long run of digits
            // from overflowing it.
            if (data[i] < '0' || data[i] > '9' || length > data.size()) return false;
            length = length * 10 + static_cast<size_t>(data[i] - '0');
        }
        // The length counts the whole record, its own digits too. "12 path=a/b\n" is 12 bytes, and
        // the smallest possible is the digits plus a blank, '=' and the newline. The last byte
        // must be that newline.
        if (length < space - at + 3 || at + length > data.size() || data[at + length - 1] != '\n') return false;
        std::string_view record = data.substr(space + 1, at + length - 1 - (space + 1));
        // The first '=' divides the record, so a value may hold more of them, and newlines too,
        // since the length marks the end.
        size_t equals = record.find('=');
        if (equals == std::string_view::npos || equals == 0) return false;
        if (used == out.size()) out.emplace_back();
        out[used].key.assign(record.substr(0, equals));
        out[used].value.assign(record.substr(equals + 1));
        ++used;
        at += length;
    }
    return true;
}

}  // namespace

// Records are added after those out already holds. On a malformed record the result is false, but
// those read before it stay in out.
bool parsePaxRecords(std::string_view data, PaxRecords& out) {
    size_t used = out.size();
    bool parsed = parseRecordsInto(data, out, used);
    out.resize(used);
    return parsed;
}

bool isTarHeader(std::string_view block) {
    return block.size() >= kTarBlock && checksumHolds(block.substr(0, kTarBlock));
}

void appendPaxRecord(std::string& data, std::string_view key, std::string_view value) {
    size_t body = key.size() + value.size() + 3;  // ' ', '=', '\n'
    // The length includes its own digits, so it is raised until it agrees with itself. A body of
    // 10 gives 12; a body of 98 passes over 99 and 100, and settles at 101, where the third digit
    // is counted.
    size_t length = body + 1;
    while (std::to_string(length).size() + body != length) ++length;
    data += std::to_string(length);
    data += ' ';
    data += key;
    data += '=';
    data += value;
    data += '\n';
}

// The whole list is searched because a later record overrides an earlier one with the same key.
// The pointer leads into records and holds only while they are unchanged; null means there is no
// such key.
const std::string* findRecord(const PaxRecords& records, std::string_view key) {
    const std::string* found = nullptr;
    for (const PaxRecord& r : records)
        if (r.key == key) found = &r.value;
    return found;
}

bool headerNumber(std::string_view field, int64_t& out) {
    if (field.empty()) return false;
    auto first = static_cast<unsigned char>(field[0]);
    if (first & 0x80) {
        // Base-256, two's complement: the high bit marks it, the next is the sign.
        uint64_t value = (first & 0x40) ? ~uint64_t{0} : 0;
        // The marker and sign bits share the first byte with six bits of the value. Starting from
        // all ones for a negative number extends its sign, so a field of 0xff bytes reads as -1.
        value = (value << 6) | (first & 0x3f);
        for (size_t i = 1; i < field.size(); ++i) value = (value << 8) | static_cast<unsigned char>(field[i]);
        out = static_cast<int64_t>(value);
        return true;
    }
    size_t at = 0;
    while (at < field.size() && field[at] == ' ') ++at;
    uint64_t value = 0;
    bool digits = false;
    for (; at < field.size() && field[at] >= '0' && field[at] <= '7'; ++at, digits = true)
        value = (value << 3) | static_cast<uint64_t>(field[at] - '0');
    // Only blanks and NULs may follow the digits. "0000644" and a NUL gives 420, while an '8'
    // anywhere makes the field unreadable.
    for (; at < field.size(); ++at)
        if (field[at] != ' ' && field[at] != '\0') return false;
    out = static_cast<int64_t>(value);
    // A field of blanks or NULs alone is no number, although out has been set to 0. This is what
    // makes checksumHolds refuse a block of zeros.
    return digits;
}

void setChecksum(char* block) {
    // Blanked first, because the sum is defined over a field of blanks. Any change to the block
    // must come before this call.
    std::memset(block + kChecksumField, ' ', 8);
    unsigned sum = 0;
    for (size_t i = 0; i < kTarBlock; ++i) sum += static_cast<unsigned char>(block[i]);
    // Six digits always suffice: 512 bytes of 255 add up to 130560, octal 377000. snprintf's NUL
    // takes the seventh byte and a blank the eighth.
    std::snprintf(block + kChecksumField, 8, "%06o", sum);
    block[kChecksumField + 7] = ' ';
}

void setHeaderMode(char* block, unsigned mode) {
    putOctal(block, kModeField, 8, mode);
    setChecksum(block);
}

bool putHeaderName(char* block, std::string_view name) {
    size_t split = 0;  // the prefix's length, 0 for none
    if (name.size() > kNameLength) {
        // The earliest split that leaves at most 100 bytes for the name field. For 130 bytes the
        // search starts at index 29; a slash at 40 gives a prefix of 40 and a name of 89, the
        // slash itself being in neither.
        split = name.size() - kNameLength - 1;
        while (split < name.size() && name[split] != '/') ++split;
        // Refuses an empty prefix, one too long for its field, and a split with nothing after it,
        // which is also where a search that met no slash ends. The block has not been touched yet.
        if (split == 0 || split > kPrefixLength || split + 1 >= name.size()) return false;
    }
    // Both fields are cleared so that nothing of a longer former name, or of its prefix, remains.
    std::memset(block + kNameField, 0, kNameLength);
    std::memset(block + kPrefixField, 0, kPrefixLength);
    std::string_view last = split ? name.substr(split + 1) : name;
    std::memcpy(block + kNameField, last.data(), last.size());
    if (split) std::memcpy(block + kPrefixField, name.data(), split);
    setChecksum(block);
    return true;
}

bool putHeaderLink(char* block, std::string_view target) {
    if (target.size() > 100) return false;
    std::memset(block + kLinkField, 0, 100);
    std::memcpy(block + kLinkField, target.data(), target.size());
    setChecksum(block);
    return true;
}

bool parseHeaderChain(std::string_view bytes, HeaderChain& out) {
    // The records go into those out held from the chain before, whose
    // strings keep their room: a listing parses a chain for every member.
    size_t globals = 0, extendeds = 0;
    // Each way out goes through this, so records left from an earlier chain past the counts are
    // cut off, also on failure.
    auto ended = [&](bool parsed) {
        out.global.resize(globals);
        out.extended.resize(extendeds);
        return parsed;
    };
    out.hasGlobal = out.hasExtended = false;
    out.type = 0;
    out.dataSize = 0;
    out.length = 0;
    bool sizeRecord = false;
    for (size_t at = 0;;) {
        // Bytes that end too early give the same false as bytes that are no header.
        // HeaderTap::chainAt answers it by trying again with more bytes joined on.
        if (bytes.size() < at + kTarBlock) return ended(false);
        std::string_view block = bytes.substr(at, kTarBlock);
        if (!checksumHolds(block)) return ended(false);
        int64_t size = 0;
        if (!headerNumber(block.substr(kSizeField, 12), size) || size < 0) return ended(false);
        char type = block[kTypeField];
        at += kTarBlock;
        if (type == 'x' || type == 'g' || type == 'L' || type == 'K') {
            // at is within bytes after the check above, so the subtraction cannot wrap. The data
            // must be there with its padding.
            if (bytes.size() - at < padded(size)) return ended(false);
            std::string_view data = bytes.substr(at, static_cast<size_t>(size));
            if (type == 'x') {
                out.hasExtended = true;
                // A second extended header replaces the first one's records, whereas those of
                // several global headers add up.
                extendeds = 0;
                if (!parseRecordsInto(data, out.extended, extendeds)) return ended(false);
                // Cut before the search, or a size record left from an earlier member's chain
                // could be found.
                out.extended.resize(extendeds);
                sizeRecord = findRecord(out.extended, "size") != nullptr;
            } else if (type == 'g') {
                out.hasGlobal = true;
                if (!parseRecordsInto(data, out.global, globals)) return ended(false);
            }
            at += padded(size);
            continue;
        }
        ended(true);
        out.type = type;
        // Links, devices, directories and FIFOs have no data, whatever
        // their size field says.
        bool noData = type == '2' || type == '3' || type == '4' || type == '5' || type == '6';
        out.dataSize = noData ? 0 : size;
        // The size record outranks the header's field, which cannot hold 8 GiB or more in octal.
        if (sizeRecord && !noData) out.dataSize = std::strtoll(findRecord(out.extended, "size")->c_str(), nullptr, 10);
        // Counts the headers alone: an extended header with 30 bytes of records and the member's
        // block give 512 + 512 + 512 = 1536, where the data begins.
        out.length = at;
        return true;
    }
}

// The given block is copied, not changed. Its size and checksum are set here, so callers need not
// fill them in. 30 bytes of data give 1024 bytes in all, and empty data the block alone.
std::string headerWithData(const char* header, const std::string& data) {
    std::string block(header, kTarBlock);
    putOctal(block.data(), kSizeField, 12, data.size());
    setChecksum(block.data());
    block += data;
    block.resize(kTarBlock + padded(static_cast<int64_t>(data.size())), '\0');
    return block;
}

std::string extendedHeader(const char* memberBlock, const std::string& data) {
    std::string block(memberBlock, kTarBlock);
    // The name: PaxHeaders/ and the member's last part, as far as it fits.
    std::string_view name(memberBlock + kNameField, strnlen(memberBlock + kNameField, kNameLength));
    // The search starts before the last byte, so a directory's closing slash is not taken for the
    // divider: "a/b/" gives "b/" and not an empty name.
    size_t slash = name.rfind('/', name.size() > 1 ? name.size() - 2 : 0);
    std::string paxName = "PaxHeaders/" + std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
    paxName.resize(std::min(paxName.size(), kNameLength));
    std::memset(block.data() + kNameField, 0, kNameLength);
    std::memcpy(block.data() + kNameField, paxName.data(), paxName.size());
    // The new name stands whole in the name field; a prefix left from the member would be put
    // before it.
    std::memset(block.data() + kPrefixField, 0, kPrefixLength);
    std::memset(block.data() + kLinkField, 0, 100);
    int64_t mode = 0644;
    headerNumber(std::string_view(memberBlock + kModeField, 8), mode);
    // Only the permission bits are kept, without set-user-ID, set-group-ID or the sticky bit.
    putOctal(block.data(), kModeField, 8, static_cast<uint64_t>(mode) & 0777);
    block[kTypeField] = 'x';
    return headerWithData(block.data(), data);
}

std::string globalHeader(const std::string& data) {
    std::string block(kTarBlock, '\0');
    std::memcpy(block.data() + kNameField, "././@PaxHeader", 14);
    putOctal(block.data(), kModeField, 8, 0644);
    putOctal(block.data(), kUidField, 8, 0);
    putOctal(block.data(), kGidField, 8, 0);
    putOctal(block.data(), kMtimeField, 12, 0);
    block[kTypeField] = 'g';
    // The literal is in two pieces because "\0" followed directly by "00" would be read as one
    // octal escape, a single NUL.
    std::memcpy(block.data() + kMagicField,
                "ustar\0"
                "00",
                8);
    return headerWithData(block.data(), data);
}

}  // namespace kit::tar
