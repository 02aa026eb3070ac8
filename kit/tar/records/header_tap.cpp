// Keeping the stream's headers: read in the block handed on where they
// lie, and copied only where a member's headers may still begin when the
// block is released.
#include "kit/tar/records/header_tap.h"

#include <algorithm>

namespace kit::tar {

namespace {

// At most this much is kept: a chain of headers larger than it (an
// extended header of many large attributes) is read as libarchive reads it.
constexpr size_t kMostKept = 64u << 20;

// A chain begun in what was kept is joined to this much of the block
// first, then to twice as much, and so on: most chains are three blocks
// of 512.
constexpr size_t kFirstJoin = 1024;

}  // namespace

void HeaderTap::received(const void* data, size_t size) {
    release();
    block_ = static_cast<const char*>(data);
    blockSize_ = size;
    blockStart_ = end_;
    end_ += static_cast<int64_t>(size);
}

void HeaderTap::release() {
    if (!block_) return;
    const char* bytes = block_;
    size_t size = blockSize_;
    int64_t from = blockStart_;
    block_ = nullptr;
    blockSize_ = 0;
    if (end_ <= wanted_) return;
    if (from < wanted_) {
        bytes += wanted_ - from;
        size -= static_cast<size_t>(wanted_ - from);
        from = wanted_;
    }
    if (kept_.empty()) start_ = from;
    kept_.append(bytes, size);
    if (kept_.size() > kMostKept) dropBefore(end_ - static_cast<int64_t>(kMostKept / 2));
}

void HeaderTap::skipped(int64_t size) {
    block_ = nullptr;
    blockSize_ = 0;
    end_ += size;
    dropBefore(end_);
}

bool HeaderTap::chainAt(int64_t offset, HeaderChain& out) {
    bool parsed = false;
    if (offset < wanted_) {
        // Before the data of the chain found last: passed.
    } else if (block_ && offset >= blockStart_ && offset < end_) {
        const size_t at = static_cast<size_t>(offset - blockStart_);
        parsed = parseHeaderChain(std::string_view(block_ + at, blockSize_ - at), out);
    } else if (offset >= start_ && offset < start_ + static_cast<int64_t>(kept_.size())) {
        const std::string_view kept = std::string_view(kept_).substr(static_cast<size_t>(offset - start_));
        parsed = parseHeaderChain(kept, out);
        // The rest of the chain may lie in the block: joined to as much
        // of it as it takes.
        for (size_t join = kFirstJoin; !parsed && block_; join *= 2) {
            const size_t taken = std::min(join, blockSize_);
            joined_.assign(kept);
            joined_.append(block_, taken);
            parsed = parseHeaderChain(joined_, out);
            if (taken == blockSize_) break;
        }
    }
    if (!parsed) return false;
    int64_t padded = (out.dataSize + static_cast<int64_t>(kTarBlock) - 1) / static_cast<int64_t>(kTarBlock) *
                     static_cast<int64_t>(kTarBlock);
    wanted_ = offset + static_cast<int64_t>(out.length) + padded;
    dropBefore(wanted_);
    return true;
}

void HeaderTap::dropBefore(int64_t offset) {
    if (offset <= start_) return;
    if (offset >= start_ + static_cast<int64_t>(kept_.size())) {
        kept_.clear();
        start_ = offset;
        return;
    }
    kept_.erase(0, static_cast<size_t>(offset - start_));
    start_ = offset;
}

}  // namespace kit::tar
