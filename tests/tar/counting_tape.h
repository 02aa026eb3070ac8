// A tape medium that passes every call on to another and notes the place
// of every record it reads (tape file and record, asked of the tape just
// before), so a test sees which records an operation read.
#pragma once

#include <utility>
#include <vector>

#include "kit/media/tape_medium.h"
#include "tests/doubles/forwarding_tape.h"

namespace tartest {

class CountingTape : public kittest::ForwardingTape {
public:
    using ForwardingTape::ForwardingTape;

    std::vector<std::pair<long, long>> reads;  // (tape file, record)

    kit::media::TapeResult readRecord(uint8_t* buffer, size_t capacity, size_t& length) override {
        kit::media::TapePosition at;
        inner_.tell(at);
        kit::media::TapeResult r = inner_.readRecord(buffer, capacity, length);
        if (length > 0) reads.emplace_back(at.file, at.block);
        return r;
    }
};

}  // namespace tartest
