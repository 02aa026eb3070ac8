// The in-memory st drive's operations.
#include "fake_st_drive.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace remotetest {

namespace {

// Plays a tape drive in memory: the tape is a list of records and marks, and at_ is the index of
// the item that comes next. Calls are logged by name, then move or change that state. blkno_
// counts the records since the last mark, or is -1 when unknown, and wrote_ remembers records
// still without a mark after them. open, read and write return negative errno values, while op
// returns positive ones.
const std::map<short, const char*> kNames = {
    {MTLOAD, "MTLOAD"}, {MTOFFL, "MTOFFL"}, {MTUNLOAD, "MTUNLOAD"}, {MTRETEN, "MTRETEN"}, {MTREW, "MTREW"},
    {MTERASE, "MTERASE"}, {MTFSF, "MTFSF"}, {MTBSF, "MTBSF"},       {MTFSR, "MTFSR"},     {MTBSR, "MTBSR"},
    {MTEOM, "MTEOM"},   {MTWEOF, "MTWEOF"}, {MTSETBLK, "MTSETBLK"}, {MTSEEK, "MTSEEK"},   {MTNOP, "MTNOP"},
};

}  // namespace

// Bytes count up from the seed and wrap at 256: seed 254 with n 4 gives 254, 255, 0, 1. The record
// goes at the tape's end and the position does not move.
void FakeStDrive::addRecord(size_t n, uint8_t seed) {
    Item item;
    for (size_t i = 0; i < n; ++i) item.data.push_back(static_cast<uint8_t>(seed + i));
    tape.push_back(item);
}

// This is the file number at that index: for R M R M, index 3 has one mark before it. An index
// past the end counts the whole tape.
long FakeStDrive::marksBefore(size_t index) const {
    long marks = 0;
    for (size_t i = 0; i < index && i < tape.size(); ++i) marks += tape[i].mark ? 1 : 0;
    return marks;
}

int FakeStDrive::open(const std::string& path, int flags) {
    calls.push_back("open " + path + ((flags & O_ACCMODE) == O_RDWR ? " rw" : " ro") +
                    ((flags & O_NONBLOCK) ? " nonblock" : ""));
    // One opener at a time; close makes the drive free again.
    if (open_) return -EBUSY;
    if (writeProtected && (flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    open_ = true;
    return 5;
}

// Ends freshly written records with a mark, once: wrote_ is cleared, so a second call adds
// nothing. The cut comes first because push_back and ++at_ agree only when the tape ends at the
// position.
void FakeStDrive::implicitMark() {
    if (!wrote_) return;
    cutAfterPosition();
    tape.push_back({true, {}});
    ++at_;
    blkno_ = 0;
    wrote_ = false;
}

int FakeStDrive::close(int) {
    calls.push_back("close");
    implicitMark();
    open_ = false;
    return 0;
}

int FakeStDrive::flock(int, int) {
    calls.push_back("flock");
    return 0;
}

// A positive count goes forward and stops just after the last mark crossed. A negative one goes
// back and stops just before it: on R M R from index 3, -1 leads to index 1, where the mark is
// next.
int FakeStDrive::spaceFiles(int count) {
    atEod_ = false;
    if (count > 0) {
        for (int crossed = 0; crossed < count;) {
            if (at_ >= tape.size()) {
                // Running out of tape leaves the position at the end and notes it, so that
                // getStatus can report the end of data.
                atEod_ = true;
                return EIO;
            }
            if (tape[at_++].mark) ++crossed;
        }
        blkno_ = 0;
        return 0;
    }
    for (int crossed = 0; crossed < -count;) {
        if (at_ == 0) {
            blkno_ = 0;
            return EIO;
        }
        if (tape[--at_].mark) ++crossed;
    }
    blkno_ = -1;  // the driver does not know how long that tape file is
    return 0;
}

// Spacing over records stops with EIO at a mark, which has by then been crossed. On R M R from
// index 0, a count of 2 passes the record and the mark and ends at index 2, block 0.
int FakeStDrive::spaceRecords(int count) {
    atEod_ = false;
    for (int done = 0; done < (count > 0 ? count : -count); ++done) {
        if (count > 0) {
            if (at_ >= tape.size()) {
                atEod_ = true;
                return EIO;
            }
            if (tape[at_++].mark) {
                blkno_ = 0;
                return EIO;
            }
            // An unknown block number stays unknown; counting from -1 would give a false 0.
            if (blkno_ >= 0) ++blkno_;
        } else {
            if (at_ == 0) return EIO;
            if (tape[--at_].mark) {
                // Now before the mark, at the end of the earlier tape file, whose length has not
                // been counted.
                blkno_ = -1;
                return EIO;
            }
            if (blkno_ > 0) --blkno_;
        }
    }
    return 0;
}

int FakeStDrive::op(int, short operation, int count) {
    auto name = kNames.find(operation);
    calls.push_back(std::string(name == kNames.end() ? "MT?" : name->second) + " " + std::to_string(count));
    // Loading comes before the loaded check, as it is the one operation that works without a tape
    // in place.
    if (operation == MTLOAD) {
        loaded = true;
        at_ = 0;
        blkno_ = 0;
        return 0;
    }
    if (!loaded) return EIO;
    // These operations move away from the written records, so the mark must be added first, before
    // wrote_ is cleared below. MTWEOF is not among them: it writes its own, and a record followed
    // by MTWEOF 1 gets one mark, not two.
    if (operation == MTREW || operation == MTOFFL || operation == MTUNLOAD || operation == MTBSF ||
        operation == MTSEEK)
        implicitMark();
    wrote_ = false;
    switch (operation) {
    case MTREW:
    case MTRETEN:
        at_ = 0;
        blkno_ = 0;
        atEod_ = false;
        return 0;
    case MTOFFL:
    case MTUNLOAD:
        at_ = 0;
        blkno_ = 0;
        loaded = false;
        return 0;
    case MTERASE:
        if (writeProtected) return EACCES;
        cutAfterPosition();
        return 0;
    case MTFSF: return spaceFiles(count);
    case MTBSF: return spaceFiles(-count);
    case MTFSR: return spaceRecords(count);
    case MTBSR: return spaceRecords(-count);
    case MTEOM:
        at_ = tape.size();
        blkno_ = 0;
        // Counts back to the last mark to number the block: R M R R gives 2, and a tape ending in
        // a mark gives 0.
        for (size_t i = tape.size(); i > 0 && !tape[i - 1].mark; --i) ++blkno_;
        atEod_ = true;
        return 0;
    case MTWEOF:
        if (writeProtected) return EACCES;
        if (count == 0) return 0;  // only empties the drive's buffer
        cutAfterPosition();
        for (int i = 0; i < count; ++i) tape.push_back({true, {}});
        at_ = tape.size();
        blkno_ = 0;
        return 0;
    case MTSETBLK:
        blockSize = static_cast<uint32_t>(count);
        return 0;
    case MTNOP: return 0;
    default: return EINVAL;
    }
}

int FakeStDrive::getStatus(int, struct mtget& out) {
    calls.push_back("MTIOCGET");
    out = {};
    out.mt_type = MT_ISSCSI2;
    out.mt_dsreg = (static_cast<long>(blockSize) << MT_ST_BLKSIZE_SHIFT) & MT_ST_BLKSIZE_MASK;
    if (!loaded) {
        // The GMT_ macros mask a status word, so applying one to all ones yields just its bit.
        out.mt_gstat = GMT_DR_OPEN(~0L);
        out.mt_fileno = -1;
        out.mt_blkno = -1;
        return 0;
    }
    long gstat = GMT_ONLINE(~0L);
    if (at_ == 0) gstat |= GMT_BOT(~0L);
    // Set when the tape stands right after a mark, not when a mark comes next.
    if (at_ > 0 && tape[at_ - 1].mark) gstat |= GMT_EOF(~0L);
    // Being at the last item is not enough: the end must have been run into or sought. After a
    // write at the end the bit stays off.
    if (at_ >= tape.size() && atEod_) gstat |= GMT_EOD(~0L);
    if (writeProtected) gstat |= GMT_WR_PROT(~0L);
    out.mt_gstat = gstat;
    out.mt_fileno = static_cast<int>(marksBefore(at_));
    out.mt_blkno = static_cast<int>(blkno_);
    return 0;
}

int FakeStDrive::getPosition(int, struct mtpos& out) {
    calls.push_back("MTIOCPOS");
    // The block address counts marks as well as records and never restarts: after R R M R it is 4,
    // while the block number within the tape file is 1.
    out.mt_blkno = static_cast<long>(at_);
    return 0;
}

ssize_t FakeStDrive::read(int, void* buffer, size_t n) {
    calls.push_back("read " + std::to_string(n));
    if (!loaded) return -EIO;
    wrote_ = false;
    // Both a mark and the end of data read as 0 bytes. A mark moves the position on, while the end
    // leaves it and sets atEod_, which getStatus then shows.
    if (at_ >= tape.size()) {
        atEod_ = true;
        return 0;
    }
    const Item& item = tape[at_++];
    if (item.mark) {
        blkno_ = 0;
        return 0;
    }
    if (blkno_ >= 0) ++blkno_;
    if (item.data.size() > n) return -ENOMEM;  // passed, not delivered
    std::memcpy(buffer, item.data.data(), item.data.size());
    return static_cast<ssize_t>(item.data.size());
}

ssize_t FakeStDrive::write(int, const void* data, size_t n) {
    calls.push_back("write " + std::to_string(n));
    if (!loaded) return -EIO;
    if (writeProtected) return -EROFS;
    // Writing in the middle of the tape gives up what lay beyond, so the new record is always the
    // last item.
    cutAfterPosition();
    Item item;
    item.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
    tape.push_back(item);
    ++at_;
    if (blkno_ >= 0) ++blkno_;
    wrote_ = true;
    atEod_ = false;
    return static_cast<ssize_t>(n);
}

}  // namespace remotetest
