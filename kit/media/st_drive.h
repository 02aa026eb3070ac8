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
    // After an error (not a mark, an end or a refusal) in a move where st
    // keeps no file number (a medium error), or in any write, the position
    // is not known.
    TapeResult failed(const StFailure& failure, Effect effect);
    TapeResult failed(int error, StCall call, const char* name, Effect effect = Effect::None) {
        return failed(StFailure{error, call, name, std::nullopt, getStatus()}, effect);
    }
    // One MTIOCTOP that is no move.
    TapeResult run(short operation, int count, const char* name);
    // A load, unload, rewind or retension: the tape mark owed first, and
    // the tape at its beginning after.
    TapeResult toBeginning(short operation, const char* name);
    TapeResult space(long count, bool files);
    // Refused at a position not known, as well as on a tape not to write.
    TapeResult needWritable();
    // Found again: at the beginning of tape, a located place, the end of data.
    void found() { positionLost_ = false; }
    // The tape mark a written tape file is owed, before the tape leaves it.
    TapeResult endWrittenFile();
    // File and block from st, or from the count kept since a locate where
    // st knows none.
    TapePosition numbers(const struct mtget& st) const;
    void countMoved(long files, long records);

    MtioSystem& system_;
    std::string device_;
    int fd_;
    TapeResult readOnly_;  // why writes are refused; ok() when they are not
    std::optional<uint32_t> blockSize_;
    bool pendingMark_ = false;
    bool pastEarlyWarning_ = false;
    // After MTSEEK st knows no file or block number: these are counted
    // from the numbers the position was located as.
    std::optional<TapePosition> counted_;
    bool positionLost_ = false;
};

}  // namespace kit::media
