// The bytes of a tar stream as they are handed to libarchive, kept from
// where the next member's headers may begin, so that the records of
// those headers can be read as they are written where libarchive does
// not pass them on (a global header's) or reads them wrongly.
#pragma once

#include <cstdint>
#include <string>

#include "kit/tar/records/pax_records.h"

namespace kit::tar {

class HeaderTap {
public:
    // The block just handed on, read where it lies: it must stay as it is
    // until release() (or skipped()).
    void received(const void* data, size_t size);
    // Before the block handed on last is overwritten (the next read): what
    // of it may still be needed is copied.
    void release();
    // Bytes passed over without being read.
    void skipped(int64_t size);
    // The chain of headers that begins at offset in the stream; false
    // when the bytes there are no longer (or not yet) kept, or hold none.
    // Nothing before the end of its data is kept after.
    bool chainAt(int64_t offset, HeaderChain& out);

private:
    void dropBefore(int64_t offset);

    std::string kept_;             // copied out of blocks released
    int64_t start_ = 0;            // the offset of kept_[0]
    const char* block_ = nullptr;  // the block handed on last, not yet released
    size_t blockSize_ = 0;         // its length
    int64_t blockStart_ = 0;       // its offset; kept_ ends there
    int64_t end_ = 0;              // the offset of the next byte handed on
    int64_t wanted_ = 0;           // nothing before it is needed
    std::string joined_;           // a chain that begins in kept_ and ends in the block
};

}  // namespace kit::tar
