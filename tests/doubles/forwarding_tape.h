// A tape medium that passes every call on to another: a test's medium
// derives from it and overrides only the calls it watches or changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/media/tape_medium.h"

namespace kittest {

// Hands each call with its arguments to the inner medium and returns that medium's result
// unchanged, keeping no tape state of its own. An override sees only calls made through this
// object: what the inner medium calls on itself does not come back through the wrapper. For the
// real action still to happen, an override must call inner_ or the base version itself.
class ForwardingTape : public kit::media::TapeMedium {
public:
    // Only a reference is kept, so inner must outlive this object.
    explicit ForwardingTape(kit::media::TapeMedium& inner) : inner_(inner) {}

    kit::media::TapeResult load() override { return inner_.load(); }
    kit::media::TapeResult unload() override { return inner_.unload(); }
    kit::media::TapeResult status(kit::media::TapeStatus& out) override { return inner_.status(out); }
    kit::media::TapeResult setBlockSize(uint32_t bytes) override { return inner_.setBlockSize(bytes); }
    kit::media::TapeResult rewind() override { return inner_.rewind(); }
    kit::media::TapeResult retension() override { return inner_.retension(); }
    kit::media::TapeResult erase() override { return inner_.erase(); }
    kit::media::TapeResult spaceFiles(long count) override { return inner_.spaceFiles(count); }
    kit::media::TapeResult spaceRecords(long count) override { return inner_.spaceRecords(count); }
    kit::media::TapeResult toEndOfData() override { return inner_.toEndOfData(); }
    kit::media::TapeResult tell(kit::media::TapePosition& out) override { return inner_.tell(out); }
    kit::media::TapeResult locate(const kit::media::TapePosition& where) override { return inner_.locate(where); }
    kit::media::TapeResult writeMark() override { return inner_.writeMark(); }
    // length and the bytes in buffer are whatever the inner medium left there, also when the
    // result is a failure.
    kit::media::TapeResult readRecord(uint8_t* buffer, size_t capacity, size_t& length) override {
        return inner_.readRecord(buffer, capacity, length);
    }
    kit::media::TapeResult writeRecord(const uint8_t* data, size_t size) override {
        return inner_.writeRecord(data, size);
    }
    kit::media::TapeResult flush() override { return inner_.flush(); }
    kit::media::TapeResult close() override { return inner_.close(); }

protected:
    kit::media::TapeMedium& inner_;
};

}  // namespace kittest
