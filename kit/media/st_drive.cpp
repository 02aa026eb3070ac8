// The st drive: each tape word is one or a few mtio operations; a failure
// is explained from errno (see st_errors.h) with one MTIOCGET after it.
#include "kit/media/st_drive.h"

#include <fcntl.h>
#include <linux/major.h>
#include <sys/file.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "kit/media/drive_lock.h"
#include "kit/media/st_device_names.h"

namespace kit::media {

namespace {

TapeResult done(long n) { return TapeResult{TapeCondition::None, {}, n}; }

}  // namespace

TapeResult StDrive::open(MtioSystem& system, const std::string& device, TapeAccess access, int waitMs,
                         std::unique_ptr<StDrive>& out) {
    dev_t number = 0;
    if (system.deviceNumber(device, number) == 0 && rewindingDeviceNumber(number))
        return rewindingDeviceRefused(device);
    int flags = access == TapeAccess::Read ? O_RDONLY : O_RDWR;
    if (access == TapeAccess::Control) flags |= O_NONBLOCK;
    int fd = -EBUSY;
    int refused = 0;  // why a read-write open had to be read-only
    pollFor(waitMs, [&] {
        fd = system.open(device, flags);
        if ((fd == -EACCES || fd == -EROFS) && (flags & O_ACCMODE) == O_RDWR) {
            refused = -fd;
            fd = system.open(device, (flags & ~O_ACCMODE) | O_RDONLY);
        }
        return fd != -EBUSY;
    });
    if (fd == -EBUSY) return TapeResult::fail(TapeCondition::Busy, "drive busy: " + device + " is in use");
    if (fd == -ENOMEDIUM) return TapeResult::fail(TapeCondition::NoTape, "no tape in " + device + " (LOAD loads it)");
    if (fd < 0) return TapeResult::fail(TapeCondition::IoError, "cannot open " + device + ": " + std::strerror(-fd));
    int locked = EWOULDBLOCK;
    pollFor(waitMs, [&] {
        locked = system.flock(fd, LOCK_EX | LOCK_NB);
        return locked != EWOULDBLOCK;
    });
    if (locked != 0) {
        system.close(fd);
        if (locked == EWOULDBLOCK) return TapeResult::fail(TapeCondition::Busy, "drive busy: " + device + " is in use");
        return TapeResult::fail(TapeCondition::IoError, "cannot lock " + device + ": " + std::strerror(locked));
    }
    TapeResult readOnly;
    if (access == TapeAccess::Read) {
        readOnly = TapeResult::fail(TapeCondition::Invalid, "the tape was opened for reading only");
    } else if (refused != 0) {
        // Refused for writing: by the tape's tab, or by the device node's
        // permissions (st says EROFS for both).
        struct mtget st {};
        bool tab = system.getStatus(fd, st) == 0 && GMT_WR_PROT(st.mt_gstat);
        readOnly = tab ? TapeResult::fail(TapeCondition::WriteProtected, "the tape is write-protected")
                       : TapeResult::fail(TapeCondition::Invalid,
                                          "no permission to write on " + device + ": " + std::strerror(refused));
    }
    out.reset(new StDrive(system, device, fd, readOnly));
    return {};
}

// The result of close() is lost here, so a caller that must know whether the last mark was written
// calls close() itself first.
StDrive::~StDrive() { close(); }

// The owed mark needs the open descriptor, so it goes first. The descriptor is closed even if that
// fails, and the mark's error is returned ahead of one from closing. fd_ of -1 makes a second call
// do nothing.
TapeResult StDrive::close() {
    if (fd_ < 0) return {};
    TapeResult r = endWrittenFile();
    int e = system_.close(fd_);
    fd_ = -1;
    if (e != 0 && r.ok())
        return TapeResult::fail(TapeCondition::IoError, "closing " + device_ + " failed: " + std::strerror(e));
    return r;
}

std::optional<struct mtget> StDrive::getStatus() {
    struct mtget st {};
    if (system_.getStatus(fd_, st) != 0) return std::nullopt;
    return st;
}

TapeResult StDrive::failed(const StFailure& failure, Effect effect) {
    TapeResult r = explainStFailure(failure, device_);
    const TapeCondition c = r.condition;
    const bool refused = c == TapeCondition::WriteProtected || c == TapeCondition::Invalid ||
                         c == TapeCondition::NoTape || c == TapeCondition::Busy;
    const bool lost = effect == Effect::Write  ? !refused
                      : effect == Effect::Move ? c == TapeCondition::IoError || c == TapeCondition::Damaged
                                               : false;
    if (lost) {
        positionLost_ = true;
        pendingMark_ = false;
        counted_.reset();
    }
    return r;
}

// For calls with no effect on the position: a failure is explained, but the position stays known.
TapeResult StDrive::run(short operation, int count, const char* name) {
    int e = system_.op(fd_, operation, count);
    return e == 0 ? TapeResult{} : failed(e, StCall::Other, name);
}

TapePosition StDrive::numbers(const struct mtget& st) const {
    if (positionLost_) return TapePosition{-1, -1, -1};
    if (counted_) return TapePosition{counted_->file, counted_->block, -1};
    // st counts down to -2 after spacing back over a mark from a file it
    // did not number.
    return TapePosition{std::max(st.mt_fileno, -1), std::max(st.mt_blkno, -1), -1};
}

void StDrive::countMoved(long files, long records) {
    if (!counted_) return;
    if (files != 0) {
        if (counted_->file >= 0) counted_->file += files;
        counted_->block = files > 0 ? 0 : -1;
    } else if (counted_->block >= 0) {
        counted_->block += records;
    }
}

// Called before the tape leaves a written file: at close, rewind and the like, spacing back over
// files, and locate. Writing the mark clears pendingMark_, so a second call writes nothing.
TapeResult StDrive::endWrittenFile() {
    // Where the position is lost, st's own mark at close or rewind is all
    // that is written.
    if (!pendingMark_ || positionLost_) return {};
    return writeMark();
}

// Readonly is reported ahead of a lost position, as finding the position again would not make the
// tape writable.
TapeResult StDrive::needWritable() {
    if (!readOnly_.ok()) return readOnly_;
    if (positionLost_)
        return TapeResult::fail(TapeCondition::IoError,
                                "the position is not known: rewind first (REW), or go to the end of data (END)");
    return {};
}

// The owed mark must be written while the tape still stands at the end of the written file, and if
// that fails the tape is not moved. The count is dropped even when the operation fails; the
// position counts as found again on success alone.
TapeResult StDrive::toBeginning(short operation, const char* name) {
    if (TapeResult r = endWrittenFile(); !r.ok()) return r;
    counted_.reset();
    pastEarlyWarning_ = false;
    TapeResult r = run(operation, 1, name);
    if (r.ok()) found();
    return r;
}

// st resets its counters at MTLOAD only for a new medium (a tape already
// in the drive keeps the numbers it had): a rewind makes them count from
// the beginning.
TapeResult StDrive::load() {
    if (TapeResult r = toBeginning(MTLOAD, "MTLOAD"); !r.ok()) return r;
    return run(MTREW, 1, "MTREW");
}

TapeResult StDrive::unload() { return toBeginning(MTOFFL, "MTOFFL"); }
TapeResult StDrive::rewind() { return toBeginning(MTREW, "MTREW"); }
TapeResult StDrive::retension() { return toBeginning(MTRETEN, "MTRETEN"); }

// A count of 1 asks for the long erase, to the end of the tape.
TapeResult StDrive::erase() {
    if (TapeResult r = needWritable(); !r.ok()) return r;
    return run(MTERASE, 1, "MTERASE");
}

// st's own MTEOM (without the drive option fast_mteom) spaces MTFSF
// 0x7fffff first; where that stops at a bad spot it spaces to the end of
// data anyway and reports success, with the file number where the MTFSF
// stopped.  Spacing over tape files until they end tells the two apart:
// EIO with GMT_EOD (st's BLANK CHECK) is the end of data, EIO without it a
// tape that cannot be passed.
TapeResult StDrive::toEndOfData() {
    // More than any tape holds: a drive that spaces on forever is no tape.
    constexpr int kMostChunks = 1024;
    std::optional<struct mtget> before = getStatus();
    for (int chunks = 1; chunks <= kMostChunks; ++chunks) {
        int e = system_.op(fd_, MTFSF, static_cast<int>(kMaxSpaceCount));
        if (e == 0) continue;
        std::optional<struct mtget> after = getStatus();
        if (e != EIO || !after || !GMT_EOD(after->mt_gstat))
            return failed(StFailure{e, StCall::ToEndOfData, "MTFSF", before, after, {}}, Effect::Move);
        // Where st claims every file it was asked to cross, the drive gave
        // no residual and the number is wrong; where it was wrong before
        // (or after a locate, none), it stays so.
        const long asked = static_cast<long>(chunks) * kMaxSpaceCount;
        const bool claimsAll = before && before->mt_fileno >= 0 && after->mt_fileno - before->mt_fileno == asked;
        const bool knewFile = !(counted_ && counted_->file < 0);
        if (after->mt_fileno >= 0 && knewFile && !claimsAll)
            counted_.reset();
        else
            counted_ = TapePosition{-1, -1, -1};
        found();
        return {};
    }
    counted_.reset();
    return failed(StFailure{EIO, StCall::ToEndOfData, "MTFSF", before, getStatus(), {}}, Effect::Move);
}

TapeResult StDrive::writeMark() {
    if (TapeResult r = needWritable(); !r.ok()) return r;
    if (int e = system_.op(fd_, MTWEOF, 1); e != 0) return failed(e, StCall::WriteMark, "MTWEOF", Effect::Write);
    pendingMark_ = false;
    countMoved(1, 0);
    return {};
}

TapeResult StDrive::setBlockSize(uint32_t bytes) {
    if (bytes > kMaxRecord) return TapeResult::fail(TapeCondition::Invalid, "block size too large");
    if (TapeResult r = run(MTSETBLK, static_cast<int>(bytes), "MTSETBLK"); !r.ok()) return r;
    // Kept after the drive has accepted it, so a refused size leaves the earlier one in force for
    // reads and writes.
    blockSize_ = bytes;
    return {};
}

bool StDrive::atBeginningAfter(const struct mtget& after) {
    const bool counted = after.mt_fileno == 0 && after.mt_blkno == 0;
    struct mtpos pos {};
    if (system_.getPosition(fd_, pos) == 0) {
        if (pos.mt_blkno != 0) return false;
        if (counted) return true;
    } else if (!counted) {
        return false;
    }
    // st counts from a rewind: one at the beginning costs nothing.
    return system_.op(fd_, MTREW, 1) == 0;
}

TapeResult StDrive::spaceStopped(int error, bool files, bool ahead, const std::optional<struct mtget>& before,
                                 const std::optional<TapePosition>& from, long asked) {
    const StCall call = files ? (ahead ? StCall::SpaceFilesForward : StCall::SpaceFilesBackward)
                              : (ahead ? StCall::SpaceRecordsForward : StCall::SpaceRecordsBackward);
    const char* name = files ? (ahead ? "MTFSF" : "MTBSF") : (ahead ? "MTFSR" : "MTBSR");
    std::optional<struct mtget> after = getStatus();
    // What st counts as crossed.  A count of all that was asked, from a
    // move that stopped, means the drive gave no residual: st's number is
    // wrong.
    long crossed = -1;
    if (before && after && before->mt_fileno >= 0 && after->mt_fileno >= 0) {
        if (files)
            crossed = std::labs(after->mt_fileno - before->mt_fileno);
        else if (after->mt_fileno == before->mt_fileno && before->mt_blkno >= 0 && after->mt_blkno >= 0)
            crossed = std::labs(after->mt_blkno - before->mt_blkno);
    }
    const bool claimsAll = crossed == asked;
    StFailure failure{error, call, name, before, after, {}};
    if (!ahead && after) failure.atBeginning = [this, &after] { return atBeginningAfter(*after); };
    TapeResult r = failed(failure, Effect::Move);
    r.done = -1;
    switch (r.condition) {
    case TapeCondition::BeginOfTape:
        // Everything before the start: the tape files, or the records of
        // the first one.
        if (from) r.done = files ? from->file : from->block;
        counted_.reset();
        break;
    case TapeCondition::TapeMark:
        // Back into the file before: all the records of this one.
        if (!ahead && from && from->block >= 0) r.done = from->block;
        countMoved(ahead ? 1 : -1, 0);
        break;
    case TapeCondition::EndOfData:
        if (!claimsAll) r.done = crossed;
        if (counted_ || claimsAll) {
            // Counted on here where st's numbers are no good.
            TapePosition p = counted_ ? *counted_ : numbers(*after);
            long& number = files ? p.file : p.block;
            number = counted_ && number >= 0 && r.done >= 0 ? number + r.done : -1;
            if (files) p.block = -1;
            counted_ = p;
        }
        break;
    default: break;
    }
    return r;
}

TapeResult StDrive::space(long count, bool files) {
    if (count == 0) return {};
    const bool ahead = count > 0;
    if (!ahead) {
        if (files) {
            // st would write the mark itself, then space back one file
            // further than asked: written here, the count stays ours.
            if (TapeResult r = endWrittenFile(); !r.ok()) return r;
        } else {
            // Backing over what was written leaves its tape file open.
            pendingMark_ = false;
        }
        pastEarlyWarning_ = false;
    }
    const short op = files ? (ahead ? MTFSF : MTBSF) : (ahead ? MTFSR : MTBSR);
    std::optional<struct mtget> before = getStatus();
    std::optional<TapePosition> from;
    if (before) from = numbers(*before);
    const long total = ahead ? count : -count;
    for (long left = total; left > 0;) {
        int chunk = static_cast<int>(std::min(left, kMaxSpaceCount));
        if (int e = system_.op(fd_, op, chunk); e != 0)
            return spaceStopped(e, files, ahead, before, from, total - left + chunk);
        left -= chunk;
    }
    countMoved(files ? count : 0, files ? 0 : count);
    return done(total);
}

TapeResult StDrive::spaceFiles(long count) { return space(count, true); }
TapeResult StDrive::spaceRecords(long count) { return space(count, false); }

// A locator that cannot be had is no failure: it is -1 while file and block are still given. With
// the position lost all three are -1 and the drive is not asked.
TapeResult StDrive::tell(TapePosition& out) {
    struct mtget st {};
    if (int e = system_.getStatus(fd_, st); e != 0) return failed(e, StCall::Other, "MTIOCGET");
    if (GMT_DR_OPEN(st.mt_gstat) || !GMT_ONLINE(st.mt_gstat))
        return TapeResult::fail(TapeCondition::NoTape, "no tape loaded (LOAD loads it)");
    struct mtpos pos {};
    out = numbers(st);
    if (!positionLost_) out.locator = system_.getPosition(fd_, pos) == 0 ? static_cast<int64_t>(pos.mt_blkno) : -1;
    return {};
}

TapeResult StDrive::status(TapeStatus& out) {
    out = TapeStatus{};
    out.device = device_;
    out.kind = "tape drive";
    struct mtget st {};
    if (int e = system_.getStatus(fd_, st); e != 0) return failed(e, StCall::Other, "MTIOCGET");
    out.loaded = GMT_ONLINE(st.mt_gstat) && !GMT_DR_OPEN(st.mt_gstat);
    out.blockSize = static_cast<uint32_t>((st.mt_dsreg & MT_ST_BLKSIZE_MASK) >> MT_ST_BLKSIZE_SHIFT);
    if (!out.loaded) return {};
    out.writeProtected = GMT_WR_PROT(st.mt_gstat) != 0 || !readOnly_.ok();
    out.position = numbers(st);
    // GMT_BOT is st's counters at 0/0.
    out.atBeginning = out.position.file == 0 && out.position.block == 0;
    out.atEndOfData = GMT_EOD(st.mt_gstat) != 0;
    // st's GMT_EOT is off again after each write it refuses past the
    // early warning.
    out.atEndOfMedium = GMT_EOT(st.mt_gstat) != 0 || pastEarlyWarning_;
    return {};
}

// When the status fails, 0 is returned but not kept, so the next call asks again.
uint32_t StDrive::blockSize() {
    if (!blockSize_) {
        std::optional<struct mtget> st = getStatus();
        if (!st) return 0;
        blockSize_ = static_cast<uint32_t>((st->mt_dsreg & MT_ST_BLKSIZE_MASK) >> MT_ST_BLKSIZE_SHIFT);
    }
    return *blockSize_;
}

TapeResult StDrive::readRecord(uint8_t* buffer, size_t capacity, size_t& length) {
    length = 0;
    const uint32_t block = blockSize();
    if (block > 0 && (capacity < block || capacity % block != 0))
        return TapeResult::fail(TapeCondition::Invalid,
                                "in fixed block mode a read is whole blocks of " + std::to_string(block) + " bytes");
    // st reads no more than one record: nothing is gained by asking more.
    size_t ask = std::min(capacity, block > 0 ? capacity / block * block : kMaxRecord);
    ssize_t n = system_.read(fd_, buffer, ask);
    if (n > 0) {
        length = static_cast<size_t>(n);
        countMoved(0, block > 0 ? n / block : 1);
        return {};
    }
    if (n == 0) {
        std::optional<struct mtget> st = getStatus();
        if (st && GMT_EOD(st->mt_gstat)) return TapeResult::fail(TapeCondition::EndOfData, "end of data reached");
        countMoved(1, 0);
        return TapeResult::fail(TapeCondition::TapeMark, "a tape mark was read");
    }
    if (-n == ENOMEM && block == 0) {
        // The driver has passed the record it could not deliver: back over it.
        if (int e = system_.op(fd_, MTBSR, 1); e != 0) {
            counted_.reset();
            return TapeResult::fail(TapeCondition::IoError,
                                    "a record larger than " + std::to_string(capacity) +
                                        " bytes was passed and cannot be backed over: " + std::strerror(e));
        }
        return TapeResult::fail(TapeCondition::RecordTooLarge,
                                "the record is larger than " + std::to_string(capacity) + " bytes");
    }
    if (-n == EIO) return readFailed(block);
    return failed(static_cast<int>(-n), StCall::Read, "read", Effect::Move);
}

// st turns the drive's BLANK CHECK into the end of data (a read of 0,
// then GMT_EOD) only where a tape mark was read or spaced over just
// before; anywhere else the read is EIO, as for a record that cannot be
// read.  Spacing over one record tells them apart: BLANK CHECK there (st
// sets GMT_EOD) is the end of data; a record passed means the one read is
// bad, and it is stepped back over; anything else is a tape that cannot
// be passed.
TapeResult StDrive::readFailed(uint32_t block) {
    std::optional<struct mtget> st = getStatus();
    if (st && GMT_EOD(st->mt_gstat)) return TapeResult::fail(TapeCondition::EndOfData, "end of data reached");
    // st numbers no block after a failed read.
    if (counted_) counted_->block = -1;
    std::string why = "read failed: Input/output error: the record cannot be read";
    if (block > 0) why += ", or is no block of " + std::to_string(block) + " bytes";
    const TapeResult bad = TapeResult::fail(TapeCondition::IoError, why);
    int e = system_.op(fd_, MTFSR, 1);
    if (e == 0) e = system_.op(fd_, MTBSR, 1);
    if (e == 0) return bad;
    std::optional<struct mtget> after = getStatus();
    if (e == EIO && after && GMT_EOD(after->mt_gstat))
        return TapeResult::fail(TapeCondition::EndOfData, "end of data reached");
    TapeResult r = failed(StFailure{e, StCall::Other, "MTFSR", std::nullopt, after, {}}, Effect::Move);
    return r.condition == TapeCondition::IoError ? bad : r;
}

// The locator alone moves the tape; file and block are not checked against it but become the start
// of the count.
TapeResult StDrive::locate(const TapePosition& where) {
    // MTSEEK takes its block number as an int, so a larger locator would be altered by the cast.
    if (where.locator < 0 || where.locator > INT_MAX)
        return TapeResult::fail(TapeCondition::Invalid, "that position is not on this tape");
    if (TapeResult r = endWrittenFile(); !r.ok()) return r;
    pastEarlyWarning_ = false;
    if (int e = system_.op(fd_, MTSEEK, static_cast<int>(where.locator)); e != 0) {
        counted_.reset();
        return failed(e, StCall::Other, "MTSEEK", Effect::Move);
    }
    found();
    // st has no numbers to give after the seek, so later moves are counted from these. A -1 among
    // them stays unknown.
    counted_ = where;
    return {};
}

// A tape mark of count 0 writes nothing and empties the drive's buffer.
// It also ends st's own count of a tape file being written, so the owed
// mark stays ours to write, and sets st's block number to 0: the numbers
// are kept here across it.
TapeResult StDrive::flush() {
    if (!readOnly_.ok()) return {};
    std::optional<struct mtget> st = getStatus();
    if (TapeResult r = run(MTWEOF, 0, "MTWEOF"); !r.ok()) return r;
    if (st && !positionLost_) {
        TapePosition p = numbers(*st);
        if (p.block != 0) counted_ = p;
    }
    return {};
}

TapeResult StDrive::writeRecord(const uint8_t* data, size_t size) {
    if (TapeResult r = needWritable(); !r.ok()) return r;
    if (size == 0) return TapeResult::fail(TapeCondition::Invalid, "a record cannot be empty");
    const uint32_t block = blockSize();
    if (block > 0 && size % block != 0)
        return TapeResult::fail(TapeCondition::Invalid, "in fixed block mode a write must be whole blocks of " +
                                                            std::to_string(block) + " bytes");
    ssize_t n = system_.write(fd_, data, size);
    if (n == -ENOSPC) {
        // Past the early warning st refuses every other write, writing
        // nothing, and lets the one after it through; ENOSPC again is the
        // end of the tape.
        pastEarlyWarning_ = true;
        n = system_.write(fd_, data, size);
    }
    if (n == static_cast<ssize_t>(size)) {
        pendingMark_ = true;
        countMoved(0, block > 0 ? static_cast<long>(size / block) : 1);
        if (pastEarlyWarning_)
            return TapeResult::fail(TapeCondition::EarlyWarning, "early warning: the tape is near its end");
        return {};
    }
    if (n == -ENOSPC) return TapeResult::fail(TapeCondition::EndOfMedium, "end of medium: no room left on the tape");
    if (n >= 0) {
        counted_.reset();
        pendingMark_ = pendingMark_ || n > 0;
        return TapeResult::fail(TapeCondition::EndOfMedium, "end of medium: the tape ended after " + std::to_string(n) +
                                                                " of the record's " + std::to_string(size) + " bytes");
    }
    return failed(static_cast<int>(-n), StCall::Write, "write", Effect::Write);
}

}  // namespace kit::media
