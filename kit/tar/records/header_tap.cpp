// Keeping the stream's headers.
#include "kit/tar/records/header_tap.h"

namespace kit::tar {

namespace {

// At most this much is kept: a chain of headers larger than it (an
// extended header of many large attributes) is read as libarchive reads it.
constexpr size_t kMostKept = 64u << 20;

}  // namespace

void HeaderTap::received(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    int64_t from = end_;
    end_ += static_cast<int64_t>(size);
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
    end_ += size;
    dropBefore(end_);
}

bool HeaderTap::chainAt(int64_t offset, HeaderChain& out) {
    if (offset < start_ || offset >= start_ + static_cast<int64_t>(kept_.size())) return false;
    std::string_view bytes(kept_);
    if (!parseHeaderChain(bytes.substr(static_cast<size_t>(offset - start_)), out)) return false;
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
