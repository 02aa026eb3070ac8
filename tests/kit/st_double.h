// A tape drive that answers the mtio calls as the Linux st driver does,
// for the st tests: one opener at a time; block limits on read() and
// write(); a read smaller than the record fails with ENOMEM after the
// record is passed; in fixed block mode a read fills the buffer with whole
// blocks up to a tape mark; a file mark written at close and before REW,
// OFFL, BSF and SEEK after writing (and none after MTWEOF 0); the SCSI
// SPACE count taken as 24 bits signed (so a larger one wraps); one ENOSPC
// at the early warning, then writes until the physical end; file and block
// numbers kept as st keeps them (-1 where it cannot know: after MTSEEK, and
// after a medium error that stops a space or MTEOM, which leaves st no count
// of what was crossed); block addresses that are no count of records.
#pragma once

#include <sys/mtio.h>
#include <sys/types.h>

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
    unsigned minor = 128;  // bit 7: the non-rewinding device
    bool loaded = true;
    bool writeProtected = false;   // the tape's tab
    bool nodeWritable = true;      // the device node's permission
    size_t maxBlock = 1 << 20;     // the drive's block limit (EINVAL beyond)
    size_t maxTransfer = 4 << 20;  // the adapter's transfer size (EOVERFLOW beyond)
    // Bytes of tape taken, counted as the image format counts them (a
    // record its length + 8, rounded up to even; a mark 4).
    uint64_t earlyWarningAt = UINT64_MAX;
    uint64_t endAt = UINT64_MAX;

    // The object whose read fails with EIO, and at which a space or MTEOM
    // forward stops with EIO.
    uint64_t unreadable = UINT64_MAX;
    std::vector<std::string> calls;  // "open rw", "MTFSF 2", "read 10240", "write 512", "close", ...
    long largestCount = 0;           // of any MTIOCTOP, before the 24-bit cut

    void addRecords(uint32_t size, uint64_t count = 1);
    void addMarks(uint64_t count = 1);
    // The tape as text: "R100" for each record of 100 bytes, "M" for each mark.
    std::string shape() const;
    bool isOpen() const { return open_; }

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
    void writeImplicitMark();
    int spaceFiles(long n);
    int spaceRecords(long n);
    // Stops a move at an unreadable object: st knows neither number then.
    int mediumError();
    void moved();

    std::vector<Run> runs_;
    bool open_ = false;
    bool writable_ = false;
    uint64_t at_ = 0;  // objects before the position
    long fileno_ = 0;
    long blkno_ = 0;
    uint32_t blockSize_ = 0;
    bool writing_ = false;  // st's "last operation was a write"
    bool atEod_ = false;    // the drive has seen the end of data here
    int eodReads_ = 0;
    bool afterMark_ = false;
    enum class Warning { None, Due, Given } warning_ = Warning::None;
};

}  // namespace kittest
