// The one interface over every tape medium: the virtual tape image and a
// Linux st drive, with the conditions and positions they report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kit {

// What an operation ran into.  None is success; every other value stops the
// operation where the tape then stands.
enum class TapeCondition {
    None,
    NoTape,          // nothing loaded
    BeginOfTape,     // moving backward reached the beginning
    EndOfMedium,     // no room left to write
    EndOfData,       // moving forward reached the end of what is recorded
    TapeMark,        // spacing or reading records crossed a tape mark
    BadRecord,       // a record flagged bad on the medium (its data is returned)
    Damaged,         // the medium's framing cannot be trusted
    WriteProtected,
    Busy,            // another program holds the drive
    Invalid,         // a request the medium cannot carry out
    IoError,
};

struct TapeResult {
    TapeCondition condition = TapeCondition::None;
    std::string detail;  // a reason a person understands; empty on success
    long done = 0;       // marks or records actually crossed, for spacing

    bool ok() const { return condition == TapeCondition::None; }
    static TapeResult fail(TapeCondition c, std::string why, long done = 0) {
        return TapeResult{c, std::move(why), done};
    }
};

// A position as a drive reports it: -1 in a field means not known.
struct TapePosition {
    long file = 0;      // tape file number, 0 at the beginning of tape
    long block = 0;     // record within the tape file
    long absolute = 0;  // records and tape marks from the beginning of tape
    bool operator==(const TapePosition&) const = default;
};

struct TapeStatus {
    std::string device;   // path of the image or the device
    std::string kind;     // "virtual tape" or "tape drive"
    bool loaded = false;
    TapePosition position;
    bool atBeginning = false;
    bool atEndOfData = false;
    bool atEndOfMedium = false;
    uint32_t blockSize = 0;               // 0: variable
    std::optional<bool> writeProtected;   // empty: not known
    std::optional<long> filesRecorded;    // empty: not known without moving
    std::optional<uint64_t> bytesUsed;
    std::optional<uint64_t> capacity;
    std::string problem;                  // e.g. where the medium is damaged
};

constexpr size_t kMaxRecord = 0x00FFFFFF;

class TapeMedium {
public:
    virtual ~TapeMedium() = default;

    virtual TapeResult load() = 0;
    virtual TapeResult unload() = 0;
    // Never moves the tape.
    virtual TapeResult status(TapeStatus& out) = 0;
    virtual TapeResult setBlockSize(uint32_t bytes) = 0;  // 0: variable
    virtual TapeResult rewind() = 0;
    virtual TapeResult retension() = 0;
    // Erases from the position to the end of the tape.
    virtual TapeResult erase() = 0;
    // Forward: past count tape marks, leaving the tape after the last one.
    // Backward (negative): past -count marks, leaving it before the last one.
    virtual TapeResult spaceFiles(long count) = 0;
    // Over count records, forward or (negative) backward; a tape mark in the
    // way is crossed and ends the move with TapeMark.
    virtual TapeResult spaceRecords(long count) = 0;
    virtual TapeResult toEndOfData() = 0;
    virtual TapeResult tell(TapePosition& out) = 0;
    virtual TapeResult writeMark() = 0;
    // One record into data; at a tape mark the mark is crossed and TapeMark
    // returned with data empty.
    virtual TapeResult readRecord(std::vector<uint8_t>& data) = 0;
    virtual TapeResult writeRecord(const uint8_t* data, size_t size) = 0;
    // Makes what was done permanent (data, drive state); also done when the
    // medium is destroyed, with the error then lost.
    virtual TapeResult close() = 0;
};

}  // namespace kit
