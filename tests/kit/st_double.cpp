// The st-like drive double: the drive's answers to st's SCSI commands, and
// st's bookkeeping over them as drivers/scsi/st.c keeps it (st_open,
// st_flush, st_read and read_tape, st_write, st_ioctl, st_int_ioctl,
// do_load_unload, get_location and set_location).
#include "tests/kit/st_double.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kittest {

namespace {

// MTIOCPOS addresses: 0 at the beginning of tape, and past it base + 7
// for each object before the position.
constexpr int64_t kAddressBase = 100;
constexpr int64_t kAddressStep = 7;

// Bytes a record takes in a tape image: a length word of 4 bytes on either side and a pad byte
// after odd data, so 100 gives 108 and 101 gives 110.
uint64_t framed(uint32_t size) { return 8 + size + (size & 1); }

// The SCSI SPACE count: 24 bits, two's complement.
long spaceCount(long count) {
    long c = count & 0xFFFFFF;
    return c >= 0x800000 ? c - 0x1000000 : c;
}

// Contents for records that carry no data of their own. The object number is mixed in so that
// neighbours differ: byte 0 is 32 in object 1 and 63 in object 2.
uint8_t pattern(uint64_t object, uint32_t i) { return static_cast<uint8_t>(object * 31 + i * 7 + 1); }

std::string opName(short operation) {
    static const struct {
        short op;
        const char* name;
    } names[] = {{MTLOAD, "MTLOAD"},   {MTOFFL, "MTOFFL"}, {MTRETEN, "MTRETEN"}, {MTREW, "MTREW"},
                 {MTERASE, "MTERASE"}, {MTFSF, "MTFSF"},   {MTBSF, "MTBSF"},     {MTFSR, "MTFSR"},
                 {MTBSR, "MTBSR"},     {MTEOM, "MTEOM"},   {MTWEOF, "MTWEOF"},   {MTSETBLK, "MTSETBLK"},
                 {MTSEEK, "MTSEEK"}};
    for (const auto& n : names)
        if (n.op == operation) return n.name;
    return "MT?";
}

}  // namespace

// The empty data makes read() produce pattern() bytes, so a tape of very many records costs one
// Run.
void StDouble::addRecords(uint32_t size, uint64_t count) { append(Run{false, size, count, {}}); }
void StDouble::addMarks(uint64_t count) { append(Run{true, 0, count, {}}); }

// Extends the last run when kind and size agree and neither run holds data. Records with data stay
// apart, since a run has one data vector for all its records.
void StDouble::append(Run run) {
    if (!runs_.empty() && runs_.back().mark == run.mark && runs_.back().size == run.size && runs_.back().data.empty() &&
        run.data.empty()) {
        runs_.back().count += run.count;
        return;
    }
    runs_.push_back(std::move(run));
}

std::string StDouble::shape() const {
    std::string s;
    for (const Run& r : runs_)
        for (uint64_t i = 0; i < r.count; ++i) {
            if (!s.empty()) s += ' ';
            s += r.mark ? 'M' : 'R';
            if (!r.mark) s += std::to_string(r.size);
        }
    return s;
}

long StDouble::records() const {
    long n = 0;
    for (const Run& r : runs_)
        if (!r.mark) n += static_cast<long>(r.count);
    return n;
}

void StDouble::swapTape(std::vector<Run>& other) {
    std::swap(runs_, other);
    at_ = 0;
    mediumChanged_ = true;
}

// Records and marks count alike here; at_, unreadable and the seek addresses all use this
// numbering.
uint64_t StDouble::objects() const {
    uint64_t n = 0;
    for (const Run& r : runs_) n += r.count;
    return n;
}

// Walks the runs, taking each count off the object number: with runs of 5 and 1, object 5 is {1,
// 0}. At or past the end of data it gives runs_.size(), which callers must not use as an index
// unchecked.
StDouble::Spot StDouble::spotOf(uint64_t object) const {
    for (size_t i = 0; i < runs_.size(); ++i) {
        if (object < runs_[i].count) return {i, object};
        object -= runs_[i].count;
    }
    return {runs_.size(), 0};
}

// Needs object < objects(), or the index runs past runs_; callers compare with the total, or with
// 0 when going back, before they ask.
bool StDouble::markAt(uint64_t object) const { return runs_[spotOf(object).run].mark; }
uint32_t StDouble::sizeAt(uint64_t object) const { return runs_[spotOf(object).run].size; }

// Position in bytes as a tape image would count it, with 4 for a mark: R100 R101 M gives 108 + 110
// + 4 = 222 before object 3. This is what endAt and earlyWarningAt are measured against.
uint64_t StDouble::bytesBefore(uint64_t object) const {
    uint64_t bytes = 0;
    for (const Run& r : runs_) {
        uint64_t take = std::min(object, r.count);
        bytes += take * (r.mark ? 4 : framed(r.size));
        object -= take;
        if (object == 0) break;
    }
    return bytes;
}

// Drops the object and all that follows, as writing in the middle of a tape ends the data there.
// At the end of data there is nothing to drop.
void StDouble::cutAt(uint64_t object) {
    Spot s = spotOf(object);
    if (s.run >= runs_.size()) return;
    runs_.resize(s.run + 1);
    // A cut inside a run shortens it: 5 records cut at the fourth keep a count of 3. A cut at its
    // first object removes the run, so no run with count 0 stays behind.
    if (s.within == 0)
        runs_.pop_back();
    else
        runs_.back().count = s.within;
}

int64_t StDouble::address(uint64_t object) const {
    return object == 0 ? 0 : kAddressBase + kAddressStep * static_cast<int64_t>(object);
}

// ---- The drive: what each command does to the tape, and its sense data.

StDouble::Sense StDouble::stopped(Sense::Key key, long residual) {
    Sense s;
    s.key = key;
    s.residual = residual;
    return s;
}

// A filemark ends the space, the tape beyond it (on the side the space
// went); the beginning of tape ends it with EOM set.
StDouble::Sense StDouble::driveSpaceBlocks(long n) {
    if (!loaded) return stopped(Sense::Key::NotReady, n);
    const uint64_t total = objects();
    for (long done = 0; done < (n < 0 ? -n : n); ++done) {
        const long left = n < 0 ? n + done : n - done;
        if (n > 0) {
            if (at_ == unreadable) return stopped(Sense::Key::MediumError, left);
            if (at_ >= total) return stopped(Sense::Key::BlankCheck, left);
            ++at_;
        } else {
            if (at_ == 0) {
                Sense s = stopped(Sense::Key::NoSense, left);
                s.endOfMedium = true;
                return s;
            }
            if (at_ - 1 == unreadable) return stopped(Sense::Key::MediumError, left);
            --at_;
        }
        if (markAt(n > 0 ? at_ - 1 : at_)) {
            Sense s = stopped(Sense::Key::NoSense, left);
            s.filemark = true;
            return s;
        }
    }
    return {};
}

// Forward the tape stands after the last mark crossed, backward before it.
StDouble::Sense StDouble::driveSpaceFilemarks(long n) {
    if (!loaded) return stopped(Sense::Key::NotReady, n);
    const uint64_t total = objects();
    for (long crossed = 0; crossed < (n < 0 ? -n : n);) {
        const long left = n < 0 ? n + crossed : n - crossed;
        if (n > 0) {
            if (at_ == unreadable) return stopped(Sense::Key::MediumError, left);
            if (at_ >= total) return stopped(Sense::Key::BlankCheck, left);
            if (markAt(at_++)) ++crossed;
        } else {
            if (at_ == 0) {
                Sense s = stopped(Sense::Key::NoSense, left);
                s.endOfMedium = true;
                return s;
            }
            if (at_ - 1 == unreadable) return stopped(Sense::Key::MediumError, left);
            if (markAt(--at_)) ++crossed;
        }
    }
    return {};
}

// SPACE to the end of data finds it past a bad spot too.
StDouble::Sense StDouble::driveSpaceToEnd() {
    if (!loaded) return stopped(Sense::Key::NotReady, 0);
    at_ = objects();
    return {};
}

// Past the early warning every write is answered with EOM, all of it
// written; one that does not fit is VOLUME OVERFLOW, nothing written.
StDouble::Sense StDouble::driveWrite(const uint8_t* data, size_t n) {
    if (!loaded) return stopped(Sense::Key::NotReady, static_cast<long>(n));
    const uint32_t size = blockSize_ ? blockSize_ : static_cast<uint32_t>(n);
    const size_t records = blockSize_ ? n / blockSize_ : 1;
    const uint64_t after = bytesBefore(at_) + records * framed(size);
    if (after > endAt) {
        Sense s = stopped(Sense::Key::VolumeOverflow, static_cast<long>(blockSize_ ? records : n));
        s.endOfMedium = true;
        return s;
    }
    cutAt(at_);
    for (size_t r = 0; r < records; ++r)
        runs_.push_back(Run{false, size, 1, std::vector<uint8_t>(data + r * size, data + (r + 1) * size)});
    at_ += records;
    if (after >= earlyWarningAt) {
        Sense s = stopped(Sense::Key::NoSense, 0);
        s.endOfMedium = true;
        return s;
    }
    return {};
}

// WRITE FILEMARKS 0 writes out the drive's buffer and nothing more.
StDouble::Sense StDouble::driveWriteFilemarks(long n) {
    if (!loaded) return stopped(Sense::Key::NotReady, n);
    if (n == 0) return {};
    const uint64_t after = bytesBefore(at_) + 4 * static_cast<uint64_t>(n);
    if (after > endAt) {
        Sense s = stopped(Sense::Key::VolumeOverflow, n);
        s.endOfMedium = true;
        return s;
    }
    cutAt(at_);
    addMarks(static_cast<uint64_t>(n));
    at_ += static_cast<uint64_t>(n);
    if (after >= earlyWarningAt) {
        Sense s = stopped(Sense::Key::NoSense, 0);
        s.endOfMedium = true;
        return s;
    }
    return {};
}

// Variable blocks: one record, passed also when it is larger than n (ILI,
// a negative residual); a mark is crossed.  Fixed blocks: up to n / block
// size blocks; a block of another length is passed (ILI).  A fixed read
// that meets a mark after some blocks stops before it: st keeps the mark
// crossed for the next read (ST_FM_HIT) and steps back over it before any
// move, so the tape answers as if it stood there.
StDouble::Sense StDouble::driveRead(uint8_t* out, size_t n, size_t& got) {
    got = 0;
    if (!loaded) return stopped(Sense::Key::NotReady, static_cast<long>(n));
    const uint64_t total = objects();
    const size_t blocks = blockSize_ ? n / blockSize_ : 1;
    for (size_t k = 0; k < blocks; ++k) {
        const long left = static_cast<long>(blocks - k);
        if (at_ >= total) return stopped(Sense::Key::BlankCheck, left);
        if (at_ == unreadable || at_ == badRecord) return stopped(Sense::Key::MediumError, left);
        if (markAt(at_)) {
            if (k > 0) return {};
            ++at_;
            Sense s = stopped(Sense::Key::NoSense, left);
            s.filemark = true;
            return s;
        }
        const Run& run = runs_[spotOf(at_).run];
        const bool wrong = blockSize_ ? run.size != blockSize_ : run.size > n;
        if (wrong) {
            ++at_;
            Sense s = stopped(Sense::Key::NoSense, blockSize_ ? left : static_cast<long>(n) - run.size);
            s.wrongLength = true;
            return s;
        }
        for (uint32_t i = 0; i < run.size; ++i) out[got + i] = run.data.empty() ? pattern(at_, i) : run.data[i];
        got += run.size;
        ++at_;
    }
    return {};
}

// ---- st.

int StDouble::checkTape(bool wait, bool readWrite) {
    if (!loaded) {
        ready_ = false;
        writeProt_ = false;
        blockSize_ = 0;
        drvFile_ = drvBlock_ = -1;
        return 1;
    }
    ready_ = true;
    if (mediumChanged_) {
        // UNIT ATTENTION: a new session, counted from the beginning.
        mediumChanged_ = false;
        drvFile_ = drvBlock_ = 0;
        eof_ = NoEof;
        rw_ = Rw::Idle;
    }
    if (writeProtected) {
        writeProt_ = true;
        if (wait && readWrite) return -EROFS;
    }
    return 0;
}

int StDouble::open(const std::string& p, int flags) {
    const bool rw = (flags & O_ACCMODE) != O_RDONLY;
    const bool wait = (flags & O_NONBLOCK) == 0;
    calls.push_back(std::string("open ") + (rw ? "rw" : "ro") + (wait ? "" : " nonblock"));
    if (p != path) return -ENOENT;
    if (rw && !nodeWritable) return -EACCES;
    if (open_) return -EBUSY;
    rewindAtClose_ = (minor & 0x80) == 0;
    writeProt_ = !rw;
    rw_ = Rw::Idle;
    int r = checkTape(wait, rw);
    if (r < 0) return r;
    if (r > 0 && wait) return -ENOMEDIUM;
    open_ = true;
    writable_ = rw;
    waits_ = wait;
    return kFd;
}

// st_flush: a tape file being written gets its mark; the rewinding device
// rewinds.
int StDouble::close(int fd) {
    calls.push_back("close");
    if (fd != kFd || !open_) return EBADF;
    int result = 0;
    if (rw_ == Rw::Writing) {
        Sense s = driveWriteFilemarks(1);
        if (s.good() || (s.endOfMedium && s.key == Sense::Key::NoSense)) {
            if (drvFile_ >= 0) ++drvFile_;
            drvBlock_ = 0;
            eof_ = Fm;
        } else {
            result = EIO;
        }
    }
    if (rewindAtClose_) {
        int r = intIoctl(MTREW, 1);
        if (result == 0) result = -r;
    }
    open_ = false;
    return result;
}

// Grants every lock and adds nothing to calls.
int StDouble::flock(int, int) { return 0; }

int StDouble::deviceNumber(const std::string& p, dev_t& out) {
    if (p != path) return ENOENT;
    out = makedev(9, minor);
    return 0;
}

// st_ioctl for MTIOCTOP.
int StDouble::op(int fd, short operation, int count) {
    calls.push_back(opName(operation) + " " + std::to_string(count));
    largestCount = std::max(largestCount, static_cast<long>(count < 0 ? -static_cast<long>(count) : count));
    if (fd != kFd || !open_) return EBADF;
    long n = count;
    if (rw_ == Rw::Writing && (operation == MTREW || operation == MTOFFL || operation == MTSEEK || operation == MTBSF ||
                               operation == MTBSFM)) {
        // The tape file written ends first; a backward space then has
        // that mark to cross too.
        if (int r = intIoctl(MTWEOF, 1); r != 0) return -r;
        if (operation == MTBSF || operation == MTBSFM) ++n;
        rw_ = Rw::Idle;
    }
    if (operation != MTNOP && operation != MTSETBLK && operation != MTSETDENSITY && operation != MTWSM &&
        operation != MTSETDRVBUFFER && operation != MTSETPART)
        rw_ = Rw::Idle;  // no mark at close any more
    switch (operation) {
    case MTSEEK: return -setLocation(n);
    case MTOFFL:
    case MTUNLOAD: return -loadUnload(false);
    case MTLOAD: return -loadUnload(true);
    default: return -intIoctl(operation, n);
    }
}

int StDouble::loadUnload(bool load) {
    if (!ready_ && !load) return noTape();
    if (!load) {
        if (!loaded) return -EIO;
        at_ = 0;
        loaded = false;
        ready_ = false;
        rewindAtClose_ = false;
        return 0;
    }
    // The tape in the slot goes in, new to st; one already in goes to its
    // beginning, and st's counters stay as they were.
    if (!loaded) {
        loaded = true;
        mediumChanged_ = true;
    }
    at_ = 0;
    rewindAtClose_ = (minor & 0x80) == 0;
    int r = checkTape(waits_, writable_);
    return r > 0 ? 0 : r;
}

int StDouble::setLocation(long block) {
    if (!ready_) return -EIO;
    bool found = loaded;
    if (found && block != 0) {
        int64_t into = static_cast<int64_t>(static_cast<uint32_t>(block)) - kAddressBase;
        found = into > 0 && into % kAddressStep == 0 && static_cast<uint64_t>(into / kAddressStep) <= objects();
        if (found) at_ = static_cast<uint64_t>(into / kAddressStep);
    } else if (found) {
        at_ = 0;
    }
    drvFile_ = drvBlock_ = -1;
    eof_ = NoEof;
    if (!found) return -EIO;
    if (block == 0) drvFile_ = drvBlock_ = 0;
    return 0;
}

int StDouble::intIoctl(short operation, long count) {
    if (!ready_) return noTape();
    long fileno = drvFile_, blkno = drvBlock_;
    bool changesEof = true;
    Sense s;
    switch (operation) {
    case MTFSF:
        s = driveSpaceFilemarks(spaceCount(count));
        if (fileno >= 0) fileno += count;
        blkno = 0;
        break;
    case MTBSF:
        s = driveSpaceFilemarks(spaceCount(-count));
        if (fileno >= 0) fileno -= count;
        blkno = -1;  // st cannot know the block number
        break;
    case MTFSR:
        s = driveSpaceBlocks(spaceCount(count));
        if (blkno >= 0) blkno += count;
        break;
    case MTBSR:
        s = driveSpaceBlocks(spaceCount(-count));
        if (blkno >= 0) blkno -= count;
        break;
    case MTWEOF:
        if (writeProt_) return -EACCES;
        s = driveWriteFilemarks(count & 0xFFFFFF);
        if (fileno >= 0) fileno += count;
        blkno = 0;
        break;
    case MTREW:
    case MTRETEN:
        if (loaded)
            at_ = 0;
        else
            s = stopped(Sense::Key::NotReady, 0);
        fileno = blkno = 0;
        break;
    case MTEOM:
        // Without the option fast_mteom: over the tape files first; where
        // that does not end at the end of data, on to it, the file number
        // kept from where the spacing stopped.
        intIoctl(MTFSF, 0x7FFFFF);
        fileno = drvFile_;
        if (eof_ >= Eod1) return 0;
        s = driveSpaceToEnd();
        blkno = -1;
        break;
    case MTERASE:
        if (writeProt_) return -EACCES;
        if (loaded)
            cutAt(at_);
        else
            s = stopped(Sense::Key::NotReady, 0);
        fileno = blkno = 0;  // wherever the erase began
        break;
    case MTSETBLK: {
        changesEof = false;
        const size_t size = static_cast<size_t>(count & MT_ST_BLKSIZE_MASK);
        if (size != 0 && maxBlock > 0 && size > maxBlock) return -EINVAL;
        if (!loaded) s = stopped(Sense::Key::NotReady, 0);
        break;
    }
    default: return -ENOSYS;
    }

    if (s.good()) {
        drvBlock_ = blkno;
        drvFile_ = fileno;
        if (operation == MTSETBLK) blockSize_ = static_cast<uint32_t>(count & MT_ST_BLKSIZE_MASK);
        if (operation == MTEOM)
            eof_ = Eod;
        else if (operation == MTFSF)
            eof_ = Fm;
        else if (changesEof)
            eof_ = NoEof;
        if (operation == MTWEOF) rw_ = Rw::Idle;
        return 0;
    }

    // The command stopped short: st's numbers from the residual the drive
    // gives (0 where it gives none, as if all was done).
    int result = -EIO;
    long undone = undoneOf(s);
    if (s.endOfMedium) {
        if (operation != MTBSF && operation != MTBSR) eof_ = EomOk;
        drvBlock_ = 0;
    }
    if (operation == MTWEOF && s.endOfMedium) {
        if (s.key == Sense::Key::NoSense) {
            result = 0;  // written, at the early warning
            eof_ = NoEof;
        } else {
            if (fileno >= 0) fileno -= undone;
            if (undone < count) eof_ = NoEof;
        }
        drvFile_ = fileno;
    } else if (operation == MTFSF) {
        drvFile_ = fileno >= 0 ? fileno - undone : fileno;
        drvBlock_ = -1;
        eof_ = NoEof;
    } else if (operation == MTBSF) {
        if (count > 0 && undone < 0) undone = -undone;
        if (drvFile_ >= 0) drvFile_ = fileno + undone;
        drvBlock_ = 0;
        eof_ = NoEof;
    } else if (operation == MTFSR) {
        if (s.filemark) {
            if (drvFile_ >= 0) ++drvFile_;
            drvBlock_ = 0;
            eof_ = Fm;
        } else {
            drvBlock_ = blkno >= undone ? blkno - undone : -1;
            eof_ = NoEof;
        }
    } else if (operation == MTBSR) {
        if (s.filemark) {
            --drvFile_;  // even from -1
            drvBlock_ = -1;
        } else {
            if (count > 0 && undone < 0) undone = -undone;
            if (drvBlock_ >= 0) drvBlock_ = blkno + undone;
        }
        eof_ = NoEof;
    } else if (operation == MTEOM) {
        drvFile_ = drvBlock_ = -1;
        eof_ = Eod;
    } else if (operation != MTSETBLK && changesEof) {
        eof_ = NoEof;
    }
    if (s.key == Sense::Key::BlankCheck) eof_ = Eod;
    return result;
}

// MTIOCGET: GMT_BOT and GMT_EOF follow the counters, GMT_EOT and GMT_EOD
// the eof state.
int StDouble::getStatus(int fd, struct mtget& out) {
    calls.push_back("MTIOCGET");
    if (fd != kFd || !open_) return EBADF;
    out = {};
    out.mt_type = MT_ISSCSI2;
    out.mt_dsreg = (static_cast<long>(blockSize_) << MT_ST_BLKSIZE_SHIFT) & MT_ST_BLKSIZE_MASK;
    out.mt_fileno = static_cast<int>(drvFile_);
    out.mt_blkno = static_cast<int>(drvBlock_);
    long g = 0;
    if (ready_ && writeProtected) g |= GMT_WR_PROT(~0L);
    if (out.mt_blkno == 0) g |= out.mt_fileno == 0 ? GMT_BOT(~0L) : GMT_EOF(~0L);
    if (eof_ == EomOk || eof_ == EomError)
        g |= GMT_EOT(~0L);
    else if (eof_ >= EomOk)
        g |= GMT_EOD(~0L);
    g |= ready_ ? GMT_ONLINE(~0L) : GMT_DR_OPEN(~0L);
    out.mt_gstat = g;
    return 0;
}

// MTIOCPOS: get_location.  At the beginning of partition 0 the drive says
// so, and st sets its counters to 0/0.
int StDouble::getPosition(int fd, struct mtpos& out) {
    calls.push_back("MTIOCPOS");
    if (fd != kFd || !open_) return EBADF;
    if (!ready_ || !loaded || !blockAddresses) return EIO;
    out.mt_blkno = address(at_);
    if (at_ == 0) drvFile_ = drvBlock_ = 0;
    return 0;
}

// st_read and read_tape.
ssize_t StDouble::read(int fd, void* buffer, size_t n) {
    calls.push_back("read " + std::to_string(n));
    if (fd != kFd || !open_) return -EBADF;
    if (!ready_) return noTape();
    if (n == 0) return 0;
    if (!blockSize_ && n > maxBlock) return -EINVAL;
    if (blockSize_ && n % blockSize_ != 0) return -EINVAL;
    if (rw_ == Rw::Writing) rw_ = Rw::Reading;  // st writes out what it holds first: nothing here
    if (n > maxTransfer) return -EOVERFLOW;
    if (eof_ >= Eod1) {
        // At the end of data: 0 while st counts down to ST_EOD, then EIO.
        if (eof_ < Eod) {
            eof_ = static_cast<Eof>(eof_ + 1);
            return 0;
        }
        return -EIO;
    }
    rw_ = Rw::Reading;
    size_t got = 0;
    Sense s = driveRead(static_cast<uint8_t*>(buffer), n, got);
    if (s.wrongLength && !blockSize_) {
        // Passed, and not given.
        if (drvBlock_ >= 0) ++drvBlock_;
        return -ENOMEM;
    }
    if (s.wrongLength) {
        // A block of another length: stepped back over; the blocks before
        // it are given.
        if (drvBlock_ >= 0) ++drvBlock_;
        if (intIoctl(MTBSR, 1) != 0 || got == 0) return -EIO;
    } else if (!s.good()) {
        if (s.filemark) {
            if (drvFile_ >= 0) ++drvFile_;
            drvBlock_ = 0;
            eof_ = Fm;
            return 0;
        }
        drvBlock_ = -1;
        if (s.key == Sense::Key::BlankCheck && eof_ == Fm) {
            // The first BLANK CHECK after a tape mark reads as 0.
            eof_ = Eod;
            return 0;
        }
        return -EIO;
    }
    if (drvBlock_ >= 0) drvBlock_ += blockSize_ ? static_cast<long>(got / blockSize_) : 1;
    if (eof_ == Fm) eof_ = NoEof;
    return static_cast<ssize_t>(got);
}

// st_write.
ssize_t StDouble::write(int fd, const void* data, size_t n) {
    calls.push_back("write " + std::to_string(n));
    if (fd != kFd || !open_) return -EBADF;
    if (!writable_) return -EBADF;  // opened for reading: refused before st
    if (!ready_) return noTape();
    if (n == 0) return 0;
    if (!blockSize_ && n > maxBlock) return -EINVAL;
    if (blockSize_ && n % blockSize_ != 0) return -EINVAL;
    if (writeProt_) return -EACCES;
    if (rw_ == Rw::Reading) rw_ = Rw::Writing;
    if (eof_ == EomOk) {
        // Past the early warning: this one refused, the next let through.
        eof_ = Eod1;
        return -ENOSPC;
    }
    if (eof_ == EomError) return -EIO;
    if (n > maxTransfer) return -EOVERFLOW;
    rw_ = Rw::Writing;
    Sense s = driveWrite(static_cast<const uint8_t*>(data), n);
    if (s.good()) {
        if (drvBlock_ >= 0) drvBlock_ += blockSize_ ? static_cast<long>(n / blockSize_) : 1;
        if (eof_ == Eod1)
            eof_ = EomOk;
        else if (eof_ != EomOk)
            eof_ = NoEof;
        return static_cast<ssize_t>(n);
    }
    if (!s.endOfMedium) {
        drvBlock_ = -1;
        return -EIO;
    }
    long undone =
        residualValid ? s.residual : (!blockSize_ && s.key == Sense::Key::VolumeOverflow ? static_cast<long>(n) : 0);
    if (blockSize_) undone *= static_cast<long>(blockSize_);
    eof_ = EomOk;
    const size_t written = n - static_cast<size_t>(undone);
    if (drvBlock_ >= 0) drvBlock_ += blockSize_ ? static_cast<long>(written / blockSize_) : (written > 0 ? 1 : 0);
    return written > 0 ? static_cast<ssize_t>(written) : -ENOSPC;
}

}  // namespace kittest
