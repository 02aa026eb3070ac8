// Where the records of an archive lie on the tape, as the record writer
// and reader name it: the place of a byte, the tape files an archive went
// into or was read from, and a digest that tells one record from another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kit::tar {

// Where a byte of an archive lies: the volume, the tape file on it, the
// record within that (as the medium counts records: its blocks in fixed
// block mode) and the byte within that record.  record is -1 when the
// medium cannot say.
struct TapePlace {
    int volume = 1;
    long file = -1;
    long record = -1;
    long offset = 0;
    auto operator<=>(const TapePlace&) const = default;
};

// "tape file 2", "tape file 0 of volume #2".
std::string tapeFileText(int volume, long file);

// Enough of a record to tell one tape's first archive from another's.
struct RecordDigest {
    uint64_t digest = 0;
    size_t length = 0;  // 0: no record
    bool operator==(const RecordDigest&) const = default;
};
RecordDigest digestOf(const uint8_t* data, size_t length);

// A tape file as it was written or read.
struct TapeFileSeen {
    int volume = 1;
    long file = -1;
    long records = -1;     // counted; -1: not known
    int64_t locator = -1;  // where locate() finds its start; -1: not known
    RecordDigest first;    // its first record
};

}  // namespace kit::tar
