// The one interface over every tape medium: the virtual tape image and a
// Linux st drive, with the conditions and positions they report.  Both media
// keep the same contract, written out below, so that a program above them
// makes the same tape on either.
//
// Ending a tape file.  After records have been written, the medium itself
// writes one tape mark before the tape is next closed, rewound (also by
// load() and retension()), unloaded, spaced backward over files or
// located: just as if writeMark() had been called first, so spaceFiles(-1)
// then stops before that mark.  (The st driver writes that mark itself
// before a close, a rewind, an unload, a locate and a backward space over
// files, not before a load or a retension, and then spaces a backward
// count one file further, past the mark it wrote; the st drive writes the
// mark first, so st does neither.)  A writer that calls writeMark() after
// its records gets exactly that one mark (no second one at close).
// Spacing backward over records drops the owed mark (the tape file stays
// open, to be written over); the other operations keep it owed.  So an
// archive is: its records, then writeMark() (or close()).
//
// Records.  Variable block mode (block size 0): each writeRecord() is one
// record and each readRecord() returns one record.  Fixed block mode: a
// write is whole blocks, each block one record on the tape; a read asks for
// a whole number of blocks (one record of the archive's, blocking factor x
// 512) and returns as many whole blocks as there are up to the next tape
// mark.  Ask a drive for the size the records were written with: st refuses
// a read beyond what the drive or its adapter can carry (Invalid), and
// gives RecordTooLarge for a record longer than the buffer.
//
// Write errors.  The virtual tape gathers records (and a tape mark behind
// them) into writes of up to 256 KiB, and hands what it wrote to the disk
// every 8 MiB without waiting for it; only flush() and close() wait until
// it is on the disk (fdatasync).  So a write error on an image (a full
// disk, a file size limit) may be reported by a later writeRecord() or
// writeMark(), or by the first operation that is no write, flush() or
// close(): the gathered records it was to carry, up to 256 KiB, are lost
// though they were reported written.  The image is then cut back to the
// last whole record written before them, the message says where the tape
// now ends (tape file and block), and the position is not known.  A write
// error that loses only the record of the failing call leaves the tape
// where that call began.  An error of the sync itself says only that what
// was written since the last flush() may not be on the disk.  On a drive a
// write error is reported by the write that meets it (st's buffer aside,
// which flush() empties).
//
// Position not known.  After a write error that lost what was reported
// written (on a drive: any write error), and after a move that met
// damage or a medium error where the medium can no longer name the place
// (an image that no longer matches its index; on a drive any move that
// fails with an I/O error, st's numbers after it being only what it
// computes from what the drive says was left undone), tell() says -1 and
// writeRecord(), writeMark() and erase() are refused until the tape is
// rewound, loaded, located, or moved to the end of data.  The virtual
// tape, which cannot move from a place it cannot name, refuses reads and
// spacing too; a drive still moves (st keeps the tape's real place even
// where it numbers none).
//
// Counts.  Spacing counts of any size are carried out (a drive gets them in
// pieces its 24-bit count can hold).  TapeResult::done is what was crossed,
// or -1 where the medium cannot tell (a drive spacing forward over records
// into the next tape file, or one that says nothing of what it left
// undone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace kit::media {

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
    Busy,     // another program holds the drive
    Invalid,  // a request the medium cannot carry out
    IoError,
};

struct TapeResult {
    TapeResult(TapeCondition c = TapeCondition::None, std::string why = {}, long crossed = 0)
        : condition(c), detail(std::move(why)), done(crossed) {}

    TapeCondition condition = TapeCondition::None;
    std::string detail;  // a reason a person understands; empty on success
    long done = 0;       // marks or records actually crossed, for spacing; -1: not known
    // On success, what the user should know about what was done (that the
    // drive state of a tape that cannot be written could not be kept, say).
    std::string note;

    bool ok() const { return condition == TapeCondition::None; }
    static TapeResult fail(TapeCondition c, std::string why, long done = 0) {
        return TapeResult{c, std::move(why), done};
    }
};

// An I/O error of what, with errno e's text.
inline TapeResult ioFail(const std::string& what, int e) {
    return TapeResult::fail(TapeCondition::IoError, what + ": " + std::strerror(e));
}

// A position as a medium reports it.  file and block are counts from the
// beginning of tape: the tape file, and the record within it; -1 in either
// means not known (as st says after some moves).  locator is where
// locate() can bring the tape back to, to be kept (in a tape directory,
// say) but never counted with: the byte offset of the position in an
// image; the drive's own block address (MTIOCPOS) on st.  -1: not known.
struct TapePosition {
    long file = 0;   // tape file number, 0 at the beginning of tape
    long block = 0;  // record within the tape file
    int64_t locator = 0;
    bool operator==(const TapePosition&) const = default;
};

struct TapeStatus {
    std::string device;  // path of the image or the device
    std::string kind;    // "virtual tape" or "tape drive"
    bool loaded = false;
    // position.locator is filled where it costs nothing (an image); a
    // drive is asked for it by tell() only.
    TapePosition position;
    bool atBeginning = false;
    bool atEndOfData = false;
    bool atEndOfMedium = false;          // at or past the early warning
    uint32_t blockSize = 0;              // 0: variable
    std::optional<bool> writeProtected;  // empty: not known
    std::optional<long> filesRecorded;   // empty: not known without moving
    std::optional<uint64_t> bytesUsed;
    std::optional<uint64_t> capacity;
    std::string problem;  // e.g. where the medium is damaged
};

constexpr size_t kMaxRecord = 0x00FFFFFF;

// What a program means to do with the tape it opens.
enum class TapeAccess {
    Control,  // words that need no tape: a drive is opened without waiting for it
    Read,     // reading only: the image or the drive is opened read-only
    ReadWrite,
};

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
    // Where the tape stands.  On a drive this asks the drive for its block
    // address: call it where a position is to be kept, not for every record.
    virtual TapeResult tell(TapePosition& out) = 0;
    // Back to a position that tell() gave on this tape: to where.locator,
    // taking where.file and where.block as the numbers of that position.
    // Invalid when the medium can tell it is no position of this tape (an
    // image checks that it falls on a record boundary of that tape file).
    virtual TapeResult locate(const TapePosition& where) = 0;
    virtual TapeResult writeMark() = 0;
    // The next record into buffer, which holds capacity bytes; length is set
    // to the bytes read.
    //  - None: a record was read; the tape stands after it.
    //  - BadRecord: as None, but the medium flags the record bad.
    //  - TapeMark: a mark was read (length 0); the tape stands after it, at
    //    block 0 of the next tape file.
    //  - EndOfData: nothing more is recorded (length 0); the tape stays.
    //    A record that the end of an image cuts short (a writer stopped in
    //    it) is no record: the data ends before it, and a write there
    //    writes it over.
    //  - IoError: on a drive, a record that cannot be read (or in fixed
    //    block mode a block of another size); the tape stays where the
    //    read left it, its block number not known.
    //  - RecordTooLarge: the record is longer than capacity and was not
    //    read; the tape stays before it, so a retry with a larger buffer
    //    reads it.  length is the record's size where the medium knows it,
    //    else 0.
    //  - Invalid: the request cannot be carried (a size that is no whole
    //    number of blocks, or more than the drive can transfer at once).
    virtual TapeResult readRecord(uint8_t* buffer, size_t capacity, size_t& length) = 0;
    //  - None: written; the tape stands after it.
    //  - EarlyWarning: written, and the tape is past its early-warning point:
    //    end what is being written (the little that closes an archive still
    //    fits) or go on to another volume.  Every write past the point says
    //    so; the first is the first write that begins past it.
    //  - EndOfMedium: no room; nothing written; the tape stands after the
    //    last record that was.
    //  - WriteProtected, Invalid: nothing written; the tape stays.
    //  - any other: an image is cut back to where the write began (the
    //    tape stands there), or, when gathered records went with it, to
    //    where they began (the position is then not known, see above), so
    //    nothing half-written stays on it.  A drive's position is not known.
    virtual TapeResult writeRecord(const uint8_t* data, size_t size) = 0;
    // Makes everything written so far permanent: synced to the image's
    // storage, or out of the drive's buffer onto the tape.  Anywhere in a
    // tape file: on a drive it is st's MTWEOF 0, after which st counts the
    // tape file's blocks from 0 again, and the drive keeps its own count
    // of them across it (st's is right again after the tape file's mark).
    virtual TapeResult flush() = 0;
    // Ends the run on the medium: the owed tape mark (see above), what was
    // written made permanent, the drive state kept.  Also done when the
    // medium is destroyed, with the error then lost.
    virtual TapeResult close() = 0;
};

}  // namespace kit::media
