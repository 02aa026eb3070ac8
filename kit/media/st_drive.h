// A real tape drive: a Linux st device driven through the mtio calls.
#pragma once

#include <sys/mtio.h>

#include <memory>
#include <optional>
#include <string>

#include "kit/media/mtio_system.h"
#include "kit/media/st_errors.h"
#include "kit/media/tape_medium.h"

namespace kit::media {

class StDrive : public TapeMedium {
public:
    // The largest count one SCSI SPACE carries (24 bits, signed); larger
    // moves go in pieces.
    static constexpr long kMaxSpaceCount = 0x7FFFFF;

    // Opens the device as access asks (Control: without waiting for a
    // tape, as for words that need none; Read: read-only) and checks it is
    // a tape drive; waits up to waitMs while another program has it (Busy
    // after that).  The rewinding device of a SCSI drive is refused.
    static TapeResult open(MtioSystem& system, const std::string& device, TapeAccess access, int waitMs,
                           std::unique_ptr<StDrive>& out);
    static TapeResult open(MtioSystem& system, const std::string& device, int waitMs, std::unique_ptr<StDrive>& out) {
        return open(system, device, TapeAccess::Control, waitMs, out);
    }
    ~StDrive() override;
    StDrive(const StDrive&) = delete;
    StDrive& operator=(const StDrive&) = delete;

    TapeResult load() override;
    TapeResult unload() override;
    TapeResult status(TapeStatus& out) override;
    TapeResult setBlockSize(uint32_t bytes) override;
    TapeResult rewind() override;
    TapeResult retension() override;
    TapeResult erase() override;
    TapeResult spaceFiles(long count) override;
    TapeResult spaceRecords(long count) override;
    TapeResult toEndOfData() override;
    TapeResult tell(TapePosition& out) override;
    TapeResult writeMark() override;
    TapeResult locate(const TapePosition& where) override;
    TapeResult readRecord(uint8_t* buffer, size_t capacity, size_t& length) override;
    TapeResult writeRecord(const uint8_t* data, size_t size) override;
    TapeResult flush() override;
    TapeResult close() override;

private:
    StDrive(MtioSystem& system, std::string device, int fd, TapeResult readOnly)
        : system_(system), device_(std::move(device)), fd_(fd), readOnly_(std::move(readOnly)) {}
    // The block size, asked of the drive once (the rules for a record
    // depend on it); 0 (variable) when the drive does not answer.
    uint32_t blockSize();
    std::optional<struct mtget> getStatus();
    // What a failed call was to do to the tape.
    enum class Effect { None, Move, Write };
    // A failed call explained from errno and the status fetched after it.
    // After an I/O error in a move (not a mark, an end or a refusal), or
    // any failed write that is no refusal, the position is not known: st
    // keeps a file number after a failed space that it computes from what
    // the drive says was left undone, and claims the whole move where the
    // drive says nothing.
    TapeResult failed(const StFailure& failure, Effect effect);
    TapeResult failed(int error, StCall call, const char* name, Effect effect = Effect::None) {
        return failed(StFailure{error, call, name, std::nullopt, getStatus(), {}}, effect);
    }
    // One MTIOCTOP that is no move.
    TapeResult run(short operation, int count, const char* name);
    // A load, unload, rewind or retension: the tape mark owed first, and
    // the tape at its beginning after.
    TapeResult toBeginning(short operation, const char* name);
    TapeResult space(long count, bool files);
    // A space that stopped: what it met, what it crossed (asked: the count
    // asked of the drive up to the call that stopped), the numbers after.
    TapeResult spaceStopped(int error, bool files, bool ahead, const std::optional<struct mtget>& before,
                            const std::optional<TapePosition>& from, long asked);
    // After a backward move that failed with EIO: whether the tape stands
    // at its beginning, as the drive's block address (0) says; where the
    // drive gives none, st's counters 0/0 and a rewind to make sure.
    bool atBeginningAfter(const struct mtget& after);
    // A read that failed with EIO: the end of data, or a record that
    // cannot be read (see readRecord()).
    TapeResult readFailed(uint32_t block);
    // Refused at a position not known, as well as on a tape not to write.
    TapeResult needWritable();
    // Found again: at the beginning of tape, a located place, the end of data.
    void found() { positionLost_ = false; }
    // The tape mark a written tape file is owed, before the tape leaves it.
    TapeResult endWrittenFile();
    // File and block: the numbers kept here where st's cannot be had
    // (after a locate, across a flush, after a count st got wrong), else
    // st's.
    TapePosition numbers(const struct mtget& st) const;
    void countMoved(long files, long records);

    MtioSystem& system_;
    std::string device_;
    int fd_;
    TapeResult readOnly_;  // why writes are refused; ok() when they are not
    std::optional<uint32_t> blockSize_;
    bool pendingMark_ = false;
    bool pastEarlyWarning_ = false;
    // Our own count of file and block (-1: not known), where st's numbers
    // are no good: after MTSEEK st knows none, after MTWEOF 0 it counts
    // the block from 0 again, and after a space that claimed all it was
    // asked for although it stopped its file number is wrong.  Moved on
    // with every operation; dropped where st counts from a known place
    // again (the beginning of tape, a failure that loses the position).
    std::optional<TapePosition> counted_;
    bool positionLost_ = false;
};

}  // namespace kit::media
