// The st-like drive double.
#include "st_double.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kittest {

namespace {

constexpr int64_t kAddressBase = 100;  // MTIOCPOS addresses: base + 7 per object
constexpr int64_t kAddressStep = 7;

uint64_t framed(uint32_t size) { return 8 + size + (size & 1); }

// The SCSI SPACE count: 24 bits, two's complement.
long spaceCount(int count) {
    long c = count & 0xFFFFFF;
    return c >= 0x800000 ? c - 0x1000000 : c;
}

uint8_t pattern(uint64_t object, uint32_t i) { return static_cast<uint8_t>(object * 31 + i * 7 + 1); }

}  // namespace

void StDouble::addRecords(uint32_t size, uint64_t count) { append(Run{false, size, count, {}}); }
void StDouble::addMarks(uint64_t count) { append(Run{true, 0, count, {}}); }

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

uint64_t StDouble::objects() const {
    uint64_t n = 0;
    for (const Run& r : runs_) n += r.count;
    return n;
}

StDouble::Spot StDouble::spotOf(uint64_t object) const {
    for (size_t i = 0; i < runs_.size(); ++i) {
        if (object < runs_[i].count) return {i, object};
        object -= runs_[i].count;
    }
    return {runs_.size(), 0};
}

bool StDouble::markAt(uint64_t object) const { return runs_[spotOf(object).run].mark; }
uint32_t StDouble::sizeAt(uint64_t object) const { return runs_[spotOf(object).run].size; }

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

void StDouble::cutAt(uint64_t object) {
    Spot s = spotOf(object);
    if (s.run >= runs_.size()) return;
    runs_.resize(s.run + 1);
    if (s.within == 0)
        runs_.pop_back();
    else
        runs_.back().count = s.within;
}

void StDouble::moved() {
    atEod_ = false;
    eodReads_ = 0;
    afterMark_ = false;
    if (bytesBefore(at_) < earlyWarningAt) warning_ = Warning::None;
}

void StDouble::writeImplicitMark() {
    if (!writing_) return;
    cutAt(at_);
    addMarks(1);
    ++at_;
    if (fileno_ >= 0) ++fileno_;
    blkno_ = 0;
    writing_ = false;
}

int StDouble::open(const std::string& p, int flags) {
    bool rw = (flags & O_ACCMODE) != O_RDONLY;
    calls.push_back(std::string("open ") + (rw ? "rw" : "ro") + ((flags & O_NONBLOCK) ? " nonblock" : ""));
    if (p != path) return -ENOENT;
    if (rw && !nodeWritable) return -EACCES;
    if (open_) return -EBUSY;
    if (!(flags & O_NONBLOCK)) {
        if (!loaded) return -ENOMEDIUM;
        if (rw && writeProtected) return -EROFS;
    }
    open_ = true;
    writable_ = rw;
    return kFd;
}

int StDouble::close(int fd) {
    calls.push_back("close");
    if (fd != kFd || !open_) return EBADF;
    writeImplicitMark();
    open_ = false;
    return 0;
}

int StDouble::flock(int, int) { return 0; }

int StDouble::deviceNumber(const std::string& p, dev_t& out) {
    if (p != path) return ENOENT;
    out = makedev(9, minor);
    return 0;
}

int StDouble::mediumError() {
    fileno_ = blkno_ = -1;
    return EIO;
}

int StDouble::spaceFiles(long n) {
    const uint64_t total = objects();
    if (n > 0) {
        long crossed = 0;
        const uint64_t from = at_;
        while (crossed < n) {
            if (at_ == unreadable) return mediumError();
            if (at_ >= total) {
                atEod_ = true;
                if (fileno_ >= 0) fileno_ += crossed;
                // Records passed after the last mark are not counted.
                if (at_ > from) blkno_ = markAt(at_ - 1) ? 0 : -1;
                return EIO;
            }
            if (markAt(at_)) ++crossed;
            ++at_;
        }
        if (fileno_ >= 0) fileno_ += n;
        blkno_ = 0;
        afterMark_ = true;
        return 0;
    }
    long crossed = 0;
    while (crossed < -n) {
        if (at_ == 0) {
            fileno_ = blkno_ = 0;
            return EIO;
        }
        --at_;
        if (markAt(at_)) ++crossed;
    }
    if (fileno_ >= 0) fileno_ += n;
    blkno_ = at_ == 0 ? 0 : -1;
    return 0;
}

int StDouble::spaceRecords(long n) {
    const uint64_t total = objects();
    if (n > 0) {
        for (long crossed = 0; crossed < n; ++crossed) {
            if (at_ == unreadable) return mediumError();
            if (at_ >= total) {
                atEod_ = true;
                if (blkno_ >= 0) blkno_ += crossed;
                return EIO;
            }
            if (markAt(at_)) {
                ++at_;
                if (fileno_ >= 0) ++fileno_;
                blkno_ = 0;
                afterMark_ = true;
                return EIO;
            }
            ++at_;
        }
        if (blkno_ >= 0) blkno_ += n;
        return 0;
    }
    for (long crossed = 0; crossed < -n; ++crossed) {
        if (at_ == 0) {
            fileno_ = blkno_ = 0;
            return EIO;
        }
        if (markAt(at_ - 1)) {
            --at_;
            if (fileno_ >= 0) --fileno_;
            blkno_ = -1;
            return EIO;
        }
        --at_;
    }
    if (blkno_ >= 0) blkno_ = blkno_ + n >= 0 ? blkno_ + n : -1;
    if (at_ == 0) fileno_ = blkno_ = 0;
    return 0;
}

int StDouble::op(int fd, short operation, int count) {
    static const struct {
        short op;
        const char* name;
    } names[] = {{MTLOAD, "MTLOAD"},   {MTOFFL, "MTOFFL"}, {MTRETEN, "MTRETEN"}, {MTREW, "MTREW"},
                 {MTERASE, "MTERASE"}, {MTFSF, "MTFSF"},   {MTBSF, "MTBSF"},     {MTFSR, "MTFSR"},
                 {MTBSR, "MTBSR"},     {MTEOM, "MTEOM"},   {MTWEOF, "MTWEOF"},   {MTSETBLK, "MTSETBLK"},
                 {MTSEEK, "MTSEEK"}};
    std::string name = "MT?";
    for (const auto& n : names)
        if (n.op == operation) name = n.name;
    calls.push_back(name + " " + std::to_string(count));
    largestCount = std::max(largestCount, static_cast<long>(count < 0 ? -static_cast<long>(count) : count));
    if (fd != kFd || !open_) return EBADF;
    if (operation == MTSETBLK) {
        blockSize_ = static_cast<uint32_t>(count);
        return 0;
    }
    if (operation == MTLOAD) {
        loaded = true;
        at_ = 0;
        fileno_ = blkno_ = 0;
        moved();
        return 0;
    }
    if (!loaded) return EIO;
    // st ends a tape file being written before these, and forgets that it
    // was writing at every other operation (so MTWEOF 0 leaves it unended).
    if (operation == MTREW || operation == MTOFFL || operation == MTSEEK || operation == MTBSF || operation == MTRETEN)
        writeImplicitMark();
    writing_ = false;
    int e = 0;
    switch (operation) {
    case MTREW:
    case MTRETEN:
    case MTOFFL:
        at_ = 0;
        fileno_ = blkno_ = 0;
        if (operation == MTOFFL) loaded = false;
        moved();
        return 0;
    case MTFSF:
    case MTBSF: {
        long n = spaceCount(count);
        moved();
        return spaceFiles(operation == MTFSF ? n : -n);
    }
    case MTFSR:
    case MTBSR: {
        long n = spaceCount(count);
        moved();
        return spaceRecords(operation == MTFSR ? n : -n);
    }
    case MTEOM: {
        uint64_t total = objects();
        long marks = 0;
        for (uint64_t k = at_; k < total; ++k) {
            if (k == unreadable) {
                at_ = k;
                moved();
                return mediumError();
            }
            marks += markAt(k) ? 1 : 0;
        }
        at_ = total;
        moved();
        if (fileno_ >= 0) fileno_ += marks;
        blkno_ = total == 0 || markAt(total - 1) ? 0 : -1;
        atEod_ = true;
        return 0;
    }
    case MTWEOF:
        if (!writable_) return EACCES;
        if (count == 0) return 0;
        cutAt(at_);
        addMarks(static_cast<uint64_t>(count));
        at_ += static_cast<uint64_t>(count);
        if (fileno_ >= 0) fileno_ += count;
        blkno_ = 0;
        return 0;
    case MTERASE:
        if (!writable_) return EACCES;
        cutAt(at_);
        return 0;
    case MTSEEK: {
        int64_t into = static_cast<int64_t>(static_cast<unsigned>(count)) - kAddressBase;
        if (into < 0 || into % kAddressStep != 0 || static_cast<uint64_t>(into / kAddressStep) > objects()) return EIO;
        at_ = static_cast<uint64_t>(into / kAddressStep);
        moved();
        fileno_ = blkno_ = at_ == 0 ? 0 : -1;
        return 0;
    }
    default: e = EINVAL;
    }
    return e;
}

int StDouble::getStatus(int fd, struct mtget& out) {
    calls.push_back("MTIOCGET");
    if (fd != kFd || !open_) return EBADF;
    out = {};
    out.mt_type = MT_ISSCSI2;
    out.mt_fileno = static_cast<int>(fileno_);
    out.mt_blkno = static_cast<int>(blkno_);
    out.mt_dsreg = static_cast<long>(blockSize_) << MT_ST_BLKSIZE_SHIFT;
    long g = 0;
    if (loaded) {
        g |= GMT_ONLINE(~0L);
        if (at_ == 0) g |= GMT_BOT(~0L);
        if (afterMark_) g |= GMT_EOF(~0L);
        if (atEod_ && at_ == objects()) g |= GMT_EOD(~0L);
        if (bytesBefore(at_) >= earlyWarningAt) g |= GMT_EOT(~0L);
        if (writeProtected) g |= GMT_WR_PROT(~0L);
    } else {
        g |= GMT_DR_OPEN(~0L);
    }
    out.mt_gstat = g;
    return 0;
}

int StDouble::getPosition(int fd, struct mtpos& out) {
    calls.push_back("MTIOCPOS");
    if (fd != kFd || !open_ || !loaded) return fd != kFd || !open_ ? EBADF : EIO;
    out.mt_blkno = kAddressBase + kAddressStep * static_cast<long>(at_);
    return 0;
}

ssize_t StDouble::read(int fd, void* buffer, size_t n) {
    calls.push_back("read " + std::to_string(n));
    if (fd != kFd || !open_) return -EBADF;
    if (!loaded) return -EIO;
    if (n > maxTransfer) return -EOVERFLOW;
    if (n > maxBlock) return -EINVAL;
    if (blockSize_ && n % blockSize_ != 0) return -EINVAL;
    writing_ = false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const uint64_t total = objects();
    size_t got = 0;
    afterMark_ = false;
    for (;;) {
        if (at_ >= total) {
            if (got > 0) return static_cast<ssize_t>(got);
            atEod_ = true;
            return eodReads_++ == 0 ? 0 : -EIO;
        }
        if (markAt(at_)) {
            if (got > 0) return static_cast<ssize_t>(got);
            ++at_;
            if (fileno_ >= 0) ++fileno_;
            blkno_ = 0;
            afterMark_ = true;
            return 0;
        }
        if (at_ == unreadable) {
            if (got > 0) return static_cast<ssize_t>(got);
            blkno_ = -1;
            return -EIO;  // a medium error: st no longer knows the block
        }
        Spot s = spotOf(at_);
        const Run& run = runs_[s.run];
        size_t room = n - got;
        if (blockSize_ && run.size != blockSize_) {
            if (got > 0) return static_cast<ssize_t>(got);
            ++at_;
            if (blkno_ >= 0) ++blkno_;
            return -EIO;  // a block of the wrong length
        }
        if (run.size > room) {
            if (got > 0) return static_cast<ssize_t>(got);
            // st has read the record past the buffer and cannot give it.
            ++at_;
            if (blkno_ >= 0) ++blkno_;
            return -ENOMEM;
        }
        for (uint32_t i = 0; i < run.size; ++i) out[got + i] = run.data.empty() ? pattern(at_, i) : run.data[i];
        got += run.size;
        ++at_;
        if (blkno_ >= 0) ++blkno_;
        if (!blockSize_ || got == n) return static_cast<ssize_t>(got);
    }
}

ssize_t StDouble::write(int fd, const void* data, size_t n) {
    calls.push_back("write " + std::to_string(n));
    if (fd != kFd || !open_) return -EBADF;
    if (!writable_) return -EBADF;
    if (!loaded) return -EIO;
    if (blockSize_ ? n % blockSize_ != 0 : n > maxBlock) return -EINVAL;
    uint32_t size = blockSize_ ? blockSize_ : static_cast<uint32_t>(n);
    size_t records = blockSize_ ? n / blockSize_ : 1;
    uint64_t after = bytesBefore(at_) + records * framed(size);
    if (after > endAt) return -ENOSPC;
    if (warning_ == Warning::Due) {
        warning_ = Warning::Given;
        return -ENOSPC;
    }
    cutAt(at_);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t r = 0; r < records; ++r)
        runs_.push_back(Run{false, size, 1, std::vector<uint8_t>(bytes + r * size, bytes + (r + 1) * size)});
    at_ += records;
    if (blkno_ >= 0) blkno_ += static_cast<long>(records);
    writing_ = true;
    atEod_ = false;
    afterMark_ = false;
    if (after >= earlyWarningAt && warning_ == Warning::None) warning_ = Warning::Due;
    return static_cast<ssize_t>(n);
}

}  // namespace kittest
