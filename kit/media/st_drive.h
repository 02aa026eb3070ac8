// A real tape drive: a Linux st device driven through the mtio calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mtio_system.h"
#include "tape_medium.h"

namespace kit {

class StDrive : public TapeMedium {
public:
    // Opens the device without waiting for a tape and locks it; waits up to
    // waitMs while another program has it (Busy after that).
    static TapeResult open(MtioSystem& system, const std::string& device, int waitMs, std::unique_ptr<StDrive>& out);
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
    StDrive(MtioSystem& system, std::string device, int fd, bool readOnly)
        : system_(system), device_(std::move(device)), fd_(fd), readOnly_(readOnly) {}
    // One MTIOCTOP; a failure is told apart by the drive status after it.
    TapeResult run(short operation, int count, const char* name);
    TapeResult failure(int error, const char* name);
    TapeResult space(short forward, short backward, long count, const char* forwardName, const char* backwardName,
                     bool files);

    MtioSystem& system_;
    std::string device_;
    int fd_;
    bool readOnly_;
};

}  // namespace kit
