// A tape kept in one image file: positioning, reading and writing records
// and tape marks, with a drive state that the owner persists.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "image_store.h"
#include "simh_format.h"
#include "tape_medium.h"
#include "tape_state.h"

namespace kit {

class VirtualTape : public TapeMedium {
public:
    // Called by close() with the state to keep for the next run.
    using Persist = std::function<TapeResult(const DriveState&)>;

    VirtualTape(std::unique_ptr<ImageStore> store, DriveState state, std::string device,
                std::optional<uint64_t> capacity = std::nullopt, Persist persist = {});
    ~VirtualTape() override;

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

    const DriveState& state() const { return state_; }
    ImageStore& store() { return *store_; }

private:
    TapeResult needTape() const;
    TapeResult needWritable() const;
    // One item forward or backward from the position, erase gaps skipped;
    // the position moves over records and marks only as the caller decides.
    simh::Item next();
    simh::Item previous();
    void crossForward(const simh::Item& item);
    // Moves back over item; a mark crossed leaves the block unknown until
    // settleBlock() counts it.
    void crossBackward(const simh::Item& item);
    TapeResult settleBlock();
    TapeResult fromItem(const simh::Item& item, long done) const;
    TapeResult space(long count, bool files);
    TapeResult append(const uint8_t* bytes, size_t n, bool isMark);

    std::unique_ptr<ImageStore> store_;
    DriveState state_;
    std::string device_;
    std::optional<uint64_t> capacity_;
    Persist persist_;
    bool wrote_ = false;
    bool closed_ = false;
};

}  // namespace kit
