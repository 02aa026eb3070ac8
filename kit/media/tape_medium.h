// The one interface over every tape medium: the virtual tape image and a
// Linux st drive, with the conditions and positions they report.  Both media
// keep the same contract, written out below, so that a program above them
// makes the same tape on either.
//
// Ending a tape file.  After records have been written, the medium itself
// writes one tape mark when the tape is next closed, rewound, unloaded,
// spaced backward or located, as the st driver does.  A writer that calls
// writeMark() after its records gets exactly that one mark (no second one at
// close).  So an archive is: its records, then writeMark() (or close()).
//
// Records.  Variable block mode (block size 0): each writeRecord() is one
// record and each readRecord() returns one record.  Fixed block mode: a write
// is whole blocks, each block one record on the tape; a read asks for a
// multiple of the block size and returns as many whole blocks as fit, up to
// the next tape mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kit {

// What an operation ran into.  None is success; every other value stops the
// operation where the tape then stands, except EarlyWarning, which reports a
// write that was done.
enum class TapeCondition {
    None,
    NoTape,          // nothing loaded
    BeginOfTape,     // moving backward reached the beginning
    EarlyWarning,    // the record was written, and the tape is near its end
    EndOfMedium,     // no room left: the record was not written
    EndOfData,       // moving forward reached the end of what is recorded
    TapeMark,        // spacing or reading records crossed a tape mark
    RecordTooLarge,  // the record does not fit the caller's buffer; not read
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

// A position as a medium reports it.  file and block are counts from the
// beginning of tape; -1 in either means not known (as st says after some
// moves).  locator is where locate() can bring the tape back to: the byte
// offset of the position in an image, the drive's own block address
// (MTIOCPOS) on st; it is no count of records or marks.  -1: not known.
struct TapePosition {
    long file = 0;         // tape file number, 0 at the beginning of tape
    long block = 0;        // record within the tape file
    int64_t locator = 0;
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
    // To the end of what is recorded: after the last tape mark, or after the
    // last record when the last tape file has no mark.
    virtual TapeResult toEndOfData() = 0;
    virtual TapeResult tell(TapePosition& out) = 0;
    // Back to a position that tell() gave on this tape: to where.locator,
    // taking where.file and where.block as the numbers of that position.
    virtual TapeResult locate(const TapePosition& where) = 0;
    virtual TapeResult writeMark() = 0;
    // The next record into buffer, which holds capacity bytes; length is set
    // to the bytes read.
    //  - None: a record was read; the tape stands after it.
    //  - BadRecord: as None, but the medium flags the record bad.
    //  - TapeMark: a mark was read (length 0); the tape stands after it, at
    //    block 0 of the next tape file.
    //  - EndOfData: nothing more is recorded (length 0); the tape stays.
    //  - RecordTooLarge: the record is longer than capacity and was not
    //    read; the tape stays before it, so a retry with a larger buffer
    //    reads it.  length is the record's size where the medium knows it,
    //    else 0.
    virtual TapeResult readRecord(uint8_t* buffer, size_t capacity, size_t& length) = 0;
    //  - None: written; the tape stands after it.
    //  - EarlyWarning: written, and the tape is past its early-warning point:
    //    end what is being written (the little that closes an archive still
    //    fits) or go on to another volume.
    //  - EndOfMedium: no room; nothing written; the tape stands after the
    //    last record that was.
    //  - WriteProtected, Invalid: nothing written; the tape stays.
    //  - any other: the position is not known until the tape is rewound or
    //    located (tell() says -1).
    virtual TapeResult writeRecord(const uint8_t* data, size_t size) = 0;
    // Makes everything written so far permanent: synced to the image's
    // storage, or out of the drive's buffer onto the tape.
    virtual TapeResult flush() = 0;
    // Ends the run on the medium: the pending tape mark (see above), what
    // was written made permanent, the drive state kept.  Also done when the
    // medium is destroyed, with the error then lost.
    virtual TapeResult close() = 0;
};

}  // namespace kit
