// A tape drive that answers the mtio calls as the Linux st driver does, for
// the st tests: st's own bookkeeping (its file and block counters, its
// "eof" state, whether the last operation was a write) kept as
// drivers/scsi/st.c keeps it, over a drive that answers st's SCSI commands
// as a tape drive does.  So: one opener at a time; ENOMEDIUM without a
// tape; write protection (EROFS at a waiting open, EACCES on writes);
// block limits on read() and write(); a read smaller than the record fails
// with ENOMEM after the record is passed; in fixed block mode a read fills
// the buffer with whole blocks up to a tape mark, and a block of another
// length is backed over (MTBSR 1, EIO); a read at the end of data is EIO
// unless a tape mark was just read or spaced over (then 0, GMT_EOD); a
// file mark written at close and before REW, OFFL, BSF and SEEK after
// writing (a BSF count then one more); past the early warning the writes
// alternate (written, ENOSPC with nothing written, written, ...), and at
// the physical end every write is ENOSPC; a failed space keeps the file
// number st computes from the drive's residual (taken as 0 where the drive
// gives none); MTEOM through a bad spot succeeds with the file number where
// its MTFSF stopped; MTWEOF 0 sets the block number to 0; MTLOAD resets the
// counters only for a new medium; MTIOCPOS at the beginning of tape (block
// address 0) makes them 0/0; the SCSI SPACE count taken as 24 bits signed
// (so a larger one wraps); block addresses that are no count of records.
#pragma once

#include <sys/mtio.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/media/mtio_system.h"

namespace kittest {

class StDouble : public kit::media::MtioSystem {
public:
    // What the drive holds: runs of equal records or of tape marks.
    struct Run {
        bool mark = false;
        uint32_t size = 0;  // record length
        uint64_t count = 1;
        std::vector<uint8_t> data;  // the record, for one written; else a pattern
    };

    std::string path = "/dev/nst0";
    unsigned minor = 128;          // bit 7: the non-rewinding device
    bool loaded = true;            // a tape in the drive
    bool writeProtected = false;   // the tape's tab
    bool nodeWritable = true;      // the device node's permission
    size_t maxBlock = 1 << 20;     // the drive's block limit (EINVAL beyond)
    size_t maxTransfer = 4 << 20;  // the adapter's transfer size (EOVERFLOW beyond)
    // Bytes of tape taken, counted as the image format counts them (a
    // record its length + 8, rounded up to even; a mark 4).
    uint64_t earlyWarningAt = UINT64_MAX;
    uint64_t endAt = UINT64_MAX;

    // A bad spot, by the number of the object (record or mark) it is at:
    // a read there fails with EIO, and a space or MTEOM's MTFSF over it,
    // either way, stops before it with EIO.  SPACE to the end of data
    // passes it.
    uint64_t unreadable = UINT64_MAX;
    // A record whose data cannot be read: a read of it fails with EIO, the
    // tape staying before it; spacing passes it.
    uint64_t badRecord = UINT64_MAX;
    // Whether the drive's sense data gives the residual of a command that
    // stopped short (its VALID bit); st takes a missing one as 0.
    bool residualValid = true;
    // Whether the drive says its block address (READ POSITION); without,
    // MTIOCPOS fails with EIO.
    bool blockAddresses = true;

    std::vector<std::string> calls;  // "open rw", "MTFSF 2", "MTIOCGET", "read 10240", "write 512", "close", ...
    long largestCount = 0;           // of any MTIOCTOP, before the 24-bit cut

    void addRecords(uint32_t size, uint64_t count = 1);
    void addMarks(uint64_t count = 1);
    // The tape as text: "R100" for each record of 100 bytes, "M" for each mark.
    std::string shape() const;
    // The data records on the tape, marks not counted.
    long records() const;
    bool isOpen() const { return open_; }
    // Another cartridge: what the tape holds is exchanged with other, and
    // the drive reports a new medium (as it does for a tape inserted).
    void swapTape(std::vector<Run>& other);

    int open(const std::string& path, int flags) override;
    int close(int fd) override;
    int flock(int fd, int operation) override;
    int op(int fd, short operation, int count) override;
    int getStatus(int fd, struct mtget& out) override;
    int getPosition(int fd, struct mtpos& out) override;
    ssize_t read(int fd, void* buffer, size_t n) override;
    ssize_t write(int fd, const void* data, size_t n) override;
    int deviceNumber(const std::string& path, dev_t& out) override;

    static constexpr int kFd = 5;

private:
    // The drive's answer to one SCSI command, as st reads its sense data.
    struct Sense {
        enum class Key { None, NoSense, NotReady, MediumError, BlankCheck, VolumeOverflow };
        Key key = Key::None;  // None: GOOD status
        bool filemark = false;
        bool endOfMedium = false;  // EOM: the early warning, the physical end, or the beginning of tape
        bool wrongLength = false;  // ILI
        long residual = 0;         // what the command did not do (negative for a backward space)
        bool good() const { return key == Key::None; }
    };
    // st's eof states, in st.h's order (st compares them).
    enum Eof { NoEof, FmHit, Fm, EomOk, EomError, Eod1, Eod2, Eod };
    enum class Rw { Idle, Reading, Writing };

    struct Spot {
        size_t run;
        uint64_t within;
    };
    uint64_t objects() const;
    Spot spotOf(uint64_t object) const;
    bool markAt(uint64_t object) const;
    uint32_t sizeAt(uint64_t object) const;
    uint64_t bytesBefore(uint64_t object) const;
    void cutAt(uint64_t object);
    void append(Run run);
    int64_t address(uint64_t object) const;

    // The drive.
    static Sense stopped(Sense::Key key, long residual);
    Sense driveSpaceBlocks(long n);
    Sense driveSpaceFilemarks(long n);
    Sense driveSpaceToEnd();
    Sense driveWrite(const uint8_t* data, size_t n);
    Sense driveWriteFilemarks(long n);
    Sense driveRead(uint8_t* out, size_t n, size_t& got);

    // st: its internal ioctl, the load and unload, the seek, the check of
    // the tape at open and load.  Each returns 0 or -errno.
    int intIoctl(short operation, long count);
    int loadUnload(bool load);
    int setLocation(long block);
    int checkTape(bool wait, bool readWrite);
    int noTape() const { return ready_ ? -EIO : -ENOMEDIUM; }
    long undoneOf(const Sense& s) const { return residualValid ? s.residual : 0; }

    std::vector<Run> runs_;
    bool open_ = false;
    bool writable_ = false;  // opened for writing
    bool waits_ = false;     // opened without O_NONBLOCK
    uint64_t at_ = 0;        // objects before the position
    uint32_t blockSize_ = 0;
    bool mediumChanged_ = true;  // a unit attention is due: the tape is new to st

    bool ready_ = false;      // st's "ready": it found a tape
    bool writeProt_ = false;  // st's write_prot: opened read-only or the tab set
    bool rewindAtClose_ = false;
    long drvFile_ = 0;
    long drvBlock_ = 0;
    Eof eof_ = NoEof;
    Rw rw_ = Rw::Idle;
};

}  // namespace kittest
