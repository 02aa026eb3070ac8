// An image store in memory, for tests and fuzzing: the bytes of a virtual
// tape without a file, with writes that can be made to fail part way, as
// a full disk fails them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/media/image_store.h"

namespace kittest {

class MemoryImageStore : public kit::media::ImageStore {
public:
    explicit MemoryImageStore(std::vector<uint8_t> bytes = {}, bool writable = true)
        : bytes_(std::move(bytes)), writable_(writable) {}
    uint64_t size() const override { return bytes_.size(); }
    ssize_t readAt(uint64_t offset, void* buffer, size_t n) override;
    int writeAt(uint64_t offset, const void* data, size_t n) override;
    int truncate(uint64_t size) override;
    bool writable() const override { return writable_; }
    size_t gatherBytes() const override { return gather_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // Lets the tape gather that many bytes before it writes, as on a file.
    void gather(size_t bytes) { gather_ = bytes; }
    // From now on every write fails with error after writing at most
    // room more bytes (0: no failure), as a full disk does.
    void failWritesAfter(size_t room, int error) {
        room_ = room;
        failure_ = error;
    }

private:
    std::vector<uint8_t> bytes_;
    bool writable_;
    size_t room_ = 0;
    int failure_ = 0;
    size_t gather_ = 0;
};

}  // namespace kittest
