// The st drive: each tape word is one or two mtio operations, and a failed
// operation is explained from the drive's status bits.
#include "st_drive.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "drive_lock.h"

namespace kit {

TapeResult StDrive::open(MtioSystem& system, const std::string& device, int waitMs, std::unique_ptr<StDrive>& out) {
    int fd = -EBUSY;
    bool readOnly = false;
    pollFor(waitMs, [&] {
        readOnly = false;
        fd = system.open(device, O_RDWR | O_NONBLOCK);
        if (fd == -EACCES || fd == -EROFS) {
            readOnly = true;
            fd = system.open(device, O_RDONLY | O_NONBLOCK);
        }
        return fd != -EBUSY;
    });
    if (fd == -EBUSY) return TapeResult::fail(TapeCondition::Busy, "drive busy: " + device + " is in use");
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
    out.reset(new StDrive(system, device, fd, readOnly));
    return {};
}

StDrive::~StDrive() { close(); }

TapeResult StDrive::close() {
    if (fd_ < 0) return {};
    int e = system_.close(fd_);
    fd_ = -1;
    if (e != 0) return TapeResult::fail(TapeCondition::IoError, "closing " + device_ + " failed: " + std::strerror(e));
    return {};
}

TapeResult StDrive::failure(int error, const char* name) {
    struct mtget st {};
    bool known = system_.getStatus(fd_, st) == 0;
    if (error == EBUSY) return TapeResult::fail(TapeCondition::Busy, "drive busy");
    if (error == ENOMEDIUM || (known && (GMT_DR_OPEN(st.mt_gstat) || !GMT_ONLINE(st.mt_gstat))))
        return TapeResult::fail(TapeCondition::NoTape, "no tape loaded (LOAD loads it)");
    if (error == EROFS || error == EACCES)
        return TapeResult::fail(TapeCondition::WriteProtected, "the tape is write-protected");
    if (error == ENOSPC || (known && GMT_EOT(st.mt_gstat)))
        return TapeResult::fail(TapeCondition::EndOfMedium, "end of medium reached");
    if (known && GMT_EOD(st.mt_gstat)) return TapeResult::fail(TapeCondition::EndOfData, "end of data reached");
    if (known && GMT_BOT(st.mt_gstat)) return TapeResult::fail(TapeCondition::BeginOfTape, "beginning of tape reached");
    if (known && GMT_EOF(st.mt_gstat)) return TapeResult::fail(TapeCondition::TapeMark, "a tape mark was crossed");
    return TapeResult::fail(TapeCondition::IoError, std::string(name) + " failed: " + std::strerror(error));
}

TapeResult StDrive::run(short operation, int count, const char* name) {
    int e = system_.op(fd_, operation, count);
    return e == 0 ? TapeResult{} : failure(e, name);
}

TapeResult StDrive::load() { return run(MTLOAD, 1, "MTLOAD"); }
TapeResult StDrive::unload() { return run(MTOFFL, 1, "MTOFFL"); }
TapeResult StDrive::rewind() { return run(MTREW, 1, "MTREW"); }
TapeResult StDrive::retension() { return run(MTRETEN, 1, "MTRETEN"); }
// A count of 1 asks for the long erase, to the end of the tape.
TapeResult StDrive::erase() { return run(MTERASE, 1, "MTERASE"); }
TapeResult StDrive::toEndOfData() { return run(MTEOM, 1, "MTEOM"); }
TapeResult StDrive::writeMark() { return run(MTWEOF, 1, "MTWEOF"); }

TapeResult StDrive::setBlockSize(uint32_t bytes) {
    if (bytes > kMaxRecord) return TapeResult::fail(TapeCondition::Invalid, "block size too large");
    return run(MTSETBLK, static_cast<int>(bytes), "MTSETBLK");
}

TapeResult StDrive::space(short forward, short backward, long count, const char* forwardName, const char* backwardName,
                          bool files) {
    if (count == 0) return {};
    TapePosition before;
    bool knownBefore = tell(before).ok();
    TapeResult r = count > 0 ? run(forward, static_cast<int>(count), forwardName)
                             : run(backward, static_cast<int>(-count), backwardName);
    long asked = count > 0 ? count : -count;
    if (r.ok()) {
        r.done = asked;
        return r;
    }
    TapePosition after;
    if (knownBefore && tell(after).ok()) {
        long moved = files ? after.file - before.file : after.block - before.block;
        r.done = moved < 0 ? -moved : moved;
        if (r.done > asked) r.done = asked;
    }
    return r;
}

TapeResult StDrive::spaceFiles(long count) { return space(MTFSF, MTBSF, count, "MTFSF", "MTBSF", true); }
TapeResult StDrive::spaceRecords(long count) { return space(MTFSR, MTBSR, count, "MTFSR", "MTBSR", false); }

TapeResult StDrive::tell(TapePosition& out) {
    struct mtget st {};
    if (int e = system_.getStatus(fd_, st); e != 0) return failure(e, "MTIOCGET");
    if (GMT_DR_OPEN(st.mt_gstat) || !GMT_ONLINE(st.mt_gstat))
        return TapeResult::fail(TapeCondition::NoTape, "no tape loaded (LOAD loads it)");
    struct mtpos pos {};
    out.file = st.mt_fileno;
    out.block = st.mt_blkno;
    out.locator = system_.getPosition(fd_, pos) == 0 ? pos.mt_blkno : -1;
    return {};
}

TapeResult StDrive::status(TapeStatus& out) {
    out = TapeStatus{};
    out.device = device_;
    out.kind = "tape drive";
    struct mtget st {};
    if (int e = system_.getStatus(fd_, st); e != 0)
        return TapeResult::fail(TapeCondition::IoError, std::string("MTIOCGET failed: ") + std::strerror(e));
    out.loaded = GMT_ONLINE(st.mt_gstat) && !GMT_DR_OPEN(st.mt_gstat);
    out.blockSize = static_cast<uint32_t>((st.mt_dsreg & MT_ST_BLKSIZE_MASK) >> MT_ST_BLKSIZE_SHIFT);
    if (!out.loaded) return {};
    out.writeProtected = GMT_WR_PROT(st.mt_gstat) != 0 || readOnly_;
    out.atBeginning = GMT_BOT(st.mt_gstat) != 0;
    out.atEndOfData = GMT_EOD(st.mt_gstat) != 0;
    out.atEndOfMedium = GMT_EOT(st.mt_gstat) != 0;
    struct mtpos pos {};
    out.position.file = st.mt_fileno;
    out.position.block = st.mt_blkno;
    out.position.locator = system_.getPosition(fd_, pos) == 0 ? pos.mt_blkno : -1;
    return {};
}

TapeResult StDrive::readRecord(uint8_t* buffer, size_t capacity, size_t& length) {
    length = 0;
    ssize_t n = system_.read(fd_, buffer, capacity);
    if (n < 0 && -n == ENOMEM) {
        // The driver has passed the record it could not deliver: back over it.
        run(MTBSR, 1, "MTBSR");
        return TapeResult::fail(TapeCondition::RecordTooLarge,
                                "the record is larger than " + std::to_string(capacity) + " bytes");
    }
    if (n < 0) return failure(static_cast<int>(-n), "read");
    if (n == 0) {
        struct mtget st {};
        if (system_.getStatus(fd_, st) == 0 && GMT_EOD(st.mt_gstat))
            return TapeResult::fail(TapeCondition::EndOfData, "end of data reached");
        return TapeResult::fail(TapeCondition::TapeMark, "a tape mark was read");
    }
    length = static_cast<size_t>(n);
    return {};
}

TapeResult StDrive::locate(const TapePosition& where) {
    if (where.locator < 0 || where.locator > 0x7FFFFFFF)
        return TapeResult::fail(TapeCondition::Invalid, "that position is not on this tape");
    return run(MTSEEK, static_cast<int>(where.locator), "MTSEEK");
}

// A tape mark of count 0 writes nothing and empties the drive's buffer.
TapeResult StDrive::flush() { return run(MTWEOF, 0, "MTWEOF"); }

TapeResult StDrive::writeRecord(const uint8_t* data, size_t size) {
    if (size == 0) return TapeResult::fail(TapeCondition::Invalid, "a record cannot be empty");
    // Opened read-only because the tape is protected: write() would only say
    // the descriptor is wrong.
    if (readOnly_) return TapeResult::fail(TapeCondition::WriteProtected, "the tape is write-protected");
    ssize_t n = system_.write(fd_, data, size);
    if (n < 0) return failure(static_cast<int>(-n), "write");
    if (static_cast<size_t>(n) != size)
        return TapeResult::fail(TapeCondition::EndOfMedium, "end of medium: only part of the record was written");
    return {};
}

}  // namespace kit
