// A tape kept in one image file: positioning, reading and writing records
// and tape marks over the image and its index of tape files, with a drive
// state that the owner persists.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/media/image_reader.h"
#include "kit/media/image_store.h"
#include "kit/media/simh_format.h"
#include "kit/media/tape_index.h"
#include "kit/media/tape_medium.h"
#include "kit/media/tape_state.h"

namespace kit::media {

class VirtualTape : public TapeMedium {
public:
    // Called by close() with the state to keep for the next run.
    using Persist = std::function<TapeResult(const DriveState&)>;
    // Called by close() with the index when it changed (built or written),
    // just before persist.
    using KeepIndex = std::function<TapeResult(const TapeIndex&)>;

    // capacity: where the medium ends for records (tape marks still fit);
    // the early warning comes earlyWarningMargin() before it.  index: the
    // one saved for this image, if it is still the image's (else it is
    // built when first needed).
    VirtualTape(std::unique_ptr<ImageStore> store, DriveState state, std::string device,
                std::optional<uint64_t> capacity = std::nullopt, Persist persist = {},
                std::optional<TapeIndex> index = std::nullopt, KeepIndex keepIndex = {});
    ~VirtualTape() override;
    VirtualTape(const VirtualTape&) = delete;
    VirtualTape& operator=(const VirtualTape&) = delete;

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

    // 1/8 of the capacity, at most 4 MiB: room for an archive's last
    // records after the early warning.
    static uint64_t earlyWarningMargin(uint64_t capacity);
    // Writes are refused with why (the tape was opened for reading).
    void refuseWrites(std::string why) { refusal_ = std::move(why); }
    // Forgets the position: until a rewind, a locate or the end of data,
    // the tape refuses what needs it (tell() says -1).
    void forgetPosition() { state_.positionKnown = false; }
    // Where a record cut short by the end of the image begins (a writer
    // stopped in the middle of it), when the image ends so: that is the
    // end of data, and the next write there cuts the image back to it.
    std::optional<uint64_t> cutRecord();
    // Whether the state's position is one the tape can stand at: a record
    // boundary of the tape file and block it names (a block not known is
    // filled in where the index can count it).  False with the reason.
    // Asked with nothing gathered: on a tape just made, or after the
    // records written were sent out.
    bool positionValid(std::string& why);

    const DriveState& state() const { return state_; }
    ImageStore& store() { return *store_; }
    // The index, built from the image when there is none; nullptr when the
    // image cannot be read.
    const TapeIndex* index();

private:
    TapeResult needTape() const;
    TapeResult needPosition() const;
    TapeResult needWritable() const;
    TapeResult needIndex();
    // The tape mark a written tape file is owed, before the tape leaves it.
    TapeResult endWrittenFile();

    simh::Item next();
    simh::Item previous();
    void standAt(uint64_t offset, long file, long block);
    // Moves over count records (negative: backward) item by item; a tape
    // mark ends the move with TapeMark.
    TapeResult walk(long count, long done);
    TapeResult fromItem(const simh::Item& item, long done) const;
    TapeResult endOfDataReached(long done) const;
    // Checks the image where the index says the tape lands; a mismatch
    // drops the index and reports the damage.
    enum class Landing { FileStart, BeforeMark, Record, EndOfData };
    TapeResult checkLanding(uint64_t offset, Landing kind, uint32_t recordSize = 0);
    // The record number at the position, counted from the file's start when
    // not known; -1 when the image cannot be read.
    long blockHere();
    // Writing.  Records, and a tape mark after them, are framed into a
    // page-aligned buffer that mirrors the image from a page boundary on,
    // and written out in one write when the next would not fit, or before
    // the tape does anything but write; a record too large for the buffer,
    // and every write where the store gathers nothing, goes straight to the
    // image.  The index and the position count what is gathered as written.
    bool gathering() const { return gatherTo_ > gatherFrom_; }
    // The image's size with what is gathered.
    uint64_t imageSize() const;
    // Frames one record (or, data null, a tape mark) after the last thing
    // written; began is where the write that brings it began.
    TapeResult putItem(const uint8_t* data, size_t length, const TapePosition& began);
    // Writes out what is gathered: the tape does anything else only after.
    TapeResult settle();
    int writeGathered();
    // Writes the parts at offset, cutting the older recording beyond it.
    int writeImage(uint64_t offset, const struct iovec* parts, int count);
    // After a failed write: the image and the index cut back to a record
    // boundary, where the failed write began or, when bytes gathered
    // before it were lost with it, where they began.
    TapeResult writeFailed(int error, const TapePosition& began);
    // Reads a large record straight into buffer, with its trailer and the
    // next length word in the same read; false when the record is none to
    // read so (small, too large for buffer, or not as its length says).
    bool readStraight(uint8_t* buffer, size_t capacity, size_t& length, bool& bad, uint64_t& end);
    TapeResult readFixed(uint8_t* buffer, size_t capacity, size_t& length);
    // Runs a move planned on the index; when the image does not bear the
    // plan out, the index is built again from the image and the move
    // planned once more.  fromHere: the move is counted from the position,
    // which must then still be one of the image; if not, it is not known.
    TapeResult planned(const std::function<TapeResult()>& plan, bool fromHere = true);
    TapeResult spaceFilesOnce(long count);
    TapeResult spaceRecordsOnce(long count);
    TapeResult withinFile(size_t file, long target, long count);

    std::unique_ptr<ImageStore> store_;
    ImageReader reader_;
    DriveState state_;
    std::string device_;
    std::optional<uint64_t> capacity_;
    Persist persist_;
    std::optional<TapeIndex> index_;
    KeepIndex keepIndex_;
    std::string refusal_;
    PageBuffer gathered_;
    uint64_t gatherBase_ = 0;  // the image offset of gathered_[0], a page boundary
    size_t gatherFrom_ = 0;    // the first gathered byte; those before it are not the tape's
    size_t gatherTo_ = 0;      // the end of what is gathered
    TapePosition written_;     // all before it is in the image; what follows, gathered
    TapePosition last_;        // after the last thing written or gathered
    bool indexChanged_ = false;
    bool staleIndex_ = false;   // a landing did not match the index
    bool pendingMark_ = false;  // records written and no tape mark since
    bool wrote_ = false;
    bool closed_ = false;
};

}  // namespace kit::media
