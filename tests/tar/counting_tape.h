// A tape medium that passes every call on to another and notes the place
// of every record it reads (tape file and record, asked of the tape just
// before), so a test sees which records an operation read.
#pragma once

#include <utility>
#include <vector>

#include "tape_medium.h"

namespace tartest {

class CountingTape : public kit::TapeMedium {
public:
    explicit CountingTape(kit::TapeMedium& inner) : inner_(inner) {}

    std::vector<std::pair<long, long>> reads;  // (tape file, record)

    kit::TapeResult load() override { return inner_.load(); }
    kit::TapeResult unload() override { return inner_.unload(); }
    kit::TapeResult status(kit::TapeStatus& out) override { return inner_.status(out); }
    kit::TapeResult setBlockSize(uint32_t bytes) override { return inner_.setBlockSize(bytes); }
    kit::TapeResult rewind() override { return inner_.rewind(); }
    kit::TapeResult retension() override { return inner_.retension(); }
    kit::TapeResult erase() override { return inner_.erase(); }
    kit::TapeResult spaceFiles(long count) override { return inner_.spaceFiles(count); }
    kit::TapeResult spaceRecords(long count) override { return inner_.spaceRecords(count); }
    kit::TapeResult toEndOfData() override { return inner_.toEndOfData(); }
    kit::TapeResult tell(kit::TapePosition& out) override { return inner_.tell(out); }
    kit::TapeResult locate(const kit::TapePosition& where) override { return inner_.locate(where); }
    kit::TapeResult writeMark() override { return inner_.writeMark(); }
    kit::TapeResult readRecord(uint8_t* buffer, size_t capacity, size_t& length) override {
        kit::TapePosition at;
        inner_.tell(at);
        kit::TapeResult r = inner_.readRecord(buffer, capacity, length);
        if (length > 0) reads.emplace_back(at.file, at.block);
        return r;
    }
    kit::TapeResult writeRecord(const uint8_t* data, size_t size) override { return inner_.writeRecord(data, size); }
    kit::TapeResult flush() override { return inner_.flush(); }
    kit::TapeResult close() override { return inner_.close(); }

private:
    kit::TapeMedium& inner_;
};

}  // namespace tartest
