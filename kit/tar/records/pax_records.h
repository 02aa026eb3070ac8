// Pax extended header records ("LEN key=value\n") and the 512-byte tar
// header blocks around them: the headers of one member parsed from a
// stream as read, and an extended or global header made for one written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kit::tar {

constexpr size_t kTarBlock = 512;

struct PaxRecord {
    std::string key;
    std::string value;
};
using PaxRecords = std::vector<PaxRecord>;

// The records of an extended header's data, in order, into out; false when
// the data is malformed (the records before the fault are kept).
bool parsePaxRecords(std::string_view data, PaxRecords& out);
// One record, its length prefix counting itself.
void appendPaxRecord(std::string& data, std::string_view key, std::string_view value);
// The value of the last record of key, or nullptr.
const std::string* findRecord(const PaxRecords& records, std::string_view key);

// A number field of a tar header: octal, or base-256 when its first byte
// has the high bit; false when it is neither.
bool headerNumber(std::string_view field, int64_t& out);
// The header's checksum field set for its other bytes.
void setChecksum(char* block);
// The header's permission bits, its checksum set again.
void setHeaderMode(char* block, unsigned mode);
// The name (split into prefix and name where it must be) or the link
// target put in the header's own fields, its checksum set again; false,
// the header as it was, when it does not fit them.
bool putHeaderName(char* block, std::string_view name);
bool putHeaderLink(char* block, std::string_view target);

// The headers that begin one member in a tar stream: extended ('x'),
// global ('g') and GNU long name ('L', 'K') headers with their data, then
// the member's own header.
struct HeaderChain {
    PaxRecords global;    // of every global header in the chain
    PaxRecords extended;  // of the extended header, when there is one
    bool hasGlobal = false;
    bool hasExtended = false;
    char type = 0;         // the member's own header's type flag
    int64_t dataSize = 0;  // the bytes of data after the chain (the size field, or the size record)
    size_t length = 0;     // the bytes of the chain, the member's own header included
};

// Parses the chain at the start of bytes into out (whose records are
// reused); false when bytes do not hold all of it or it is no chain of
// tar headers.
bool parseHeaderChain(std::string_view bytes, HeaderChain& out);
// Whether bytes begin with a tar header block whose checksum holds.
bool isTarHeader(std::string_view bytes);

// A header block with data as its data: the block with its size and
// checksum set, then the data padded to whole blocks.
std::string headerWithData(const char* block, const std::string& data);
// An extended ('x') header for a member that has none: the member's own
// header (owner, mode, time) with its name under PaxHeaders/.
std::string extendedHeader(const char* memberBlock, const std::string& data);
// A global ('g') header of fixed fields.
std::string globalHeader(const std::string& data);

}  // namespace kit::tar
