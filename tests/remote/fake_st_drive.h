// A Linux st drive in memory, behind the mtio seam, answering as the
// kernel's driver does in variable block mode: one record per read() and
// write(), a file mark read as 0 bytes once, ENOMEM after passing a record
// too large for the buffer, EIO with the status bits telling where a move
// stopped, the block number unknown after spacing back over a mark, an
// implicit file mark at close and before a rewind, unload, BSF or seek
// after writing, and one opener at a time.  Every call is logged.
#pragma once

#include <sys/mtio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mtio_system.h"

namespace remotetest {

class FakeStDrive : public kit::MtioSystem {
public:
    struct Item {
        bool mark = false;
        std::vector<uint8_t> data;
    };

    // The tape: records and marks from the beginning.
    std::vector<Item> tape;
    bool loaded = true;
    bool writeProtected = false;
    uint32_t blockSize = 0;
    std::vector<std::string> calls;  // "open rw nonblock", "MTFSF 2", "read 10240", ...

    void addRecord(size_t n, uint8_t seed = 1);
    void addMark() { tape.push_back({true, {}}); }

    int open(const std::string& path, int flags) override;
    int close(int fd) override;
    int flock(int fd, int operation) override;
    int op(int fd, short operation, int count) override;
    int getStatus(int fd, struct mtget& out) override;
    int getPosition(int fd, struct mtpos& out) override;
    ssize_t read(int fd, void* buffer, size_t n) override;
    ssize_t write(int fd, const void* data, size_t n) override;

    size_t position() const { return at_; }

private:
    int spaceFiles(int count);
    int spaceRecords(int count);
    void implicitMark();
    void cutAfterPosition() { tape.resize(at_); }
    long marksBefore(size_t index) const;

    bool open_ = false;
    size_t at_ = 0;          // before tape[at_]
    long blkno_ = 0;         // -1 after spacing back over a mark
    bool wrote_ = false;     // the last operation wrote a record
    bool atEod_ = false;     // the last read or move ran into the end of data
};

}  // namespace remotetest
