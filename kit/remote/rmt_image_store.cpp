// Window, writes and cut of the remote image store.
#include "kit/remote/rmt_image_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kit/media/simh_format.h"

namespace kit::remote {

namespace {

constexpr size_t kFirstWindow = 64 * 1024;  // bytes read ahead after a jump
constexpr size_t kWindow = 1024 * 1024;     // the most read ahead
constexpr size_t kRequest = 1024 * 1024;    // the most one R or W carries

constexpr uint8_t kTrailerMagic[8] = {'K', 'V', 'X', 'C', 'U', 'T', '0', '1'};
constexpr uint64_t kTrailerCheck = 0x5A17C0DE5A17C0DEull;

void putLong(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t getLong(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

}  // namespace

void RmtImageStore::formatTrailer(uint64_t end, uint8_t* out) {
    std::memcpy(out, kTrailerMagic, 8);
    putLong(out + 8, end);
    putLong(out + 16, end ^ kTrailerCheck);
}

bool RmtImageStore::parseTrailer(const uint8_t* bytes, uint64_t& end) {
    if (std::memcmp(bytes, kTrailerMagic, 8) != 0) return false;
    end = getLong(bytes + 8);
    return (end ^ kTrailerCheck) == getLong(bytes + 16);
}

int RmtImageStore::open(RmtClient& session, const std::string& path, int flags, uint64_t length,
                        std::unique_ptr<RmtImageStore>& out) {
    out.reset(new RmtImageStore(session, path, flags, length));
    return out->findCut();
}

// A trailer counts only where it names an end-of-medium word before it.
int RmtImageStore::findCut() {
    if (physical_ < kTrailerSize + 4) return 0;
    uint8_t trailer[kTrailerSize];
    uint64_t at = physical_ - kTrailerSize;
    ssize_t got = fetch(at, trailer, kTrailerSize);
    if (got < 0) return static_cast<int>(-got);
    uint64_t end = 0;
    if (got != static_cast<ssize_t>(kTrailerSize) || !parseTrailer(trailer, end) || end + 4 > at) return 0;
    uint8_t word[4];
    got = fetch(end, word, 4);
    if (got < 0) return static_cast<int>(-got);
    if (got != 4 || media::simh::getWord(word) != media::simh::kEndOfMedium) return 0;
    size_ = end;
    markAt_ = static_cast<int64_t>(end);
    trailerAt_ = static_cast<int64_t>(at);
    trailerEnd_ = end;
    return 0;
}

int RmtImageStore::seekTo(uint64_t offset) {
    if (remoteAt_ == static_cast<int64_t>(offset)) return 0;
    int64_t r = session_.seek(static_cast<int64_t>(offset), SEEK_SET);
    if (r < 0) {
        remoteAt_ = -1;
        return static_cast<int>(-r);
    }
    if (r != static_cast<int64_t>(offset)) {
        remoteAt_ = -1;
        return EIO;
    }
    remoteAt_ = r;
    return 0;
}

// Up to n bytes at offset, straight from the host.
ssize_t RmtImageStore::fetch(uint64_t offset, uint8_t* into, size_t n) {
    if (int e = seekTo(offset); e != 0) return -e;
    size_t got = 0;
    while (got < n) {
        ssize_t r = session_.read(into + got, std::min(n - got, kRequest));
        if (r < 0) {
            remoteAt_ = -1;
            return r;
        }
        remoteAt_ += r;
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

int RmtImageStore::send(uint64_t offset, const uint8_t* data, size_t n) {
    if (int e = seekTo(offset); e != 0) return e;
    size_t put = 0;
    while (put < n) {
        size_t chunk = std::min(n - put, kRequest);
        ssize_t r = session_.write(data + put, chunk);
        if (r < 0) {
            remoteAt_ = -1;
            return static_cast<int>(-r);
        }
        remoteAt_ += r;
        if (static_cast<size_t>(r) != chunk) return ENOSPC;
        put += chunk;
    }
    return 0;
}

// A write at at was answered with an error: any part of it may be on the
// host.  The tape ends at at (a record boundary, where the write began)
// for this program, which is told of the failure, and for the next, by
// the end-of-medium word and the trailer, as far as the host still takes
// them.  Every later write fails the same way.
int RmtImageStore::endAfterFailure(uint64_t at, int error) {
    writeError_ = error;
    size_ = std::min(size_, at);
    windowHeld_ = 0;
    int64_t length = session_.seek(0, SEEK_END);
    remoteAt_ = length;
    if (length < 0) return error;
    physical_ = static_cast<uint64_t>(length);
    markAt_ = trailerAt_ = -1;
    markEnd();
    return error;
}

int RmtImageStore::markEnd() {
    if (physical_ <= size_) return 0;
    // Bytes beyond the tape's end belong to an older recording: they must
    // read as nothing recorded, to this program and to the next.
    if (markAt_ != static_cast<int64_t>(size_)) {
        uint8_t word[4];
        media::simh::putWord(word, media::simh::kEndOfMedium);
        if (int e = send(size_, word, 4); e != 0) return e;
        markAt_ = static_cast<int64_t>(size_);
        physical_ = std::max<uint64_t>(physical_, size_ + 4);
    }
    if (trailerAt_ < 0 || trailerEnd_ != size_) {
        uint64_t at = std::max<uint64_t>(physical_, size_ + 4 + kTrailerSize) - kTrailerSize;
        uint8_t trailer[kTrailerSize];
        formatTrailer(size_, trailer);
        if (int e = send(at, trailer, kTrailerSize); e != 0) return e;
        trailerAt_ = static_cast<int64_t>(at);
        trailerEnd_ = size_;
        physical_ = std::max<uint64_t>(physical_, at + kTrailerSize);
    }
    return 0;
}

ssize_t RmtImageStore::readAt(uint64_t offset, void* buffer, size_t n) {
    if (offset >= size_) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const uint64_t windowEnd = windowAt_ + windowHeld_;
    bool inWindow = offset >= windowAt_ && offset + n <= windowEnd;
    if (!inWindow) {
        // Reads that go on from the window (forward, spacing over records
        // in passing, or back, just before it) read ahead twice as far
        // each time; a jump elsewhere (a stored position, a directory's
        // member) reads little forward from there, so a look at one place
        // costs no megabyte.
        bool onward = windowHeld_ > 0 && offset >= windowAt_ && offset <= windowEnd + ahead_;
        bool back = windowHeld_ > 0 && offset < windowAt_ && offset + n >= windowAt_;
        ahead_ = onward || back ? std::min(ahead_ * 2, kWindow) : kFirstWindow;
        if (n >= ahead_) return fetch(offset, out, n);
        // Stepping back wants the window to end where the read does.
        uint64_t start = !back ? offset : offset + n > ahead_ ? offset + n - ahead_ : 0;
        // Nothing past the tape's end: the bytes there are dead, and
        // asking for them costs a request that brings none.
        size_t want = static_cast<size_t>(std::min<uint64_t>(ahead_, size_ - start));
        if (window_.empty()) window_.resize(kWindow);
        // A read across the window's end keeps the part held and asks
        // only for the rest, where the server's offset already stands.
        size_t kept = onward && offset < windowEnd ? static_cast<size_t>(windowEnd - offset) : 0;
        if (kept > 0) std::memmove(window_.data(), window_.data() + (offset - windowAt_), kept);
        windowHeld_ = 0;
        ssize_t got = fetch(start + kept, window_.data() + kept, want - kept);
        if (got < 0) return got;
        windowHeld_ = kept + static_cast<size_t>(got);
        windowAt_ = start;
    }
    if (offset < windowAt_ || offset >= windowAt_ + windowHeld_) return 0;
    size_t have = std::min<uint64_t>(n, windowAt_ + windowHeld_ - offset);
    std::memcpy(out, window_.data() + (offset - windowAt_), have);
    return static_cast<ssize_t>(have);
}

int RmtImageStore::writeAt(uint64_t offset, const void* data, size_t n) {
    if (!writable()) return EROFS;
    if (writeError_ != 0) return writeError_;
    if (n == 0) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (offset < windowAt_ + windowHeld_ && offset + n > windowAt_) windowHeld_ = 0;
    auto overlaps = [&](int64_t at, size_t length) {
        return at >= 0 && offset < static_cast<uint64_t>(at) + length && offset + n > static_cast<uint64_t>(at);
    };
    if (overlaps(markAt_, 4)) markAt_ = -1;
    if (overlaps(trailerAt_, kTrailerSize)) trailerAt_ = -1;
    if (int e = send(offset, bytes, n); e != 0) return endAfterFailure(offset, e);
    size_ = std::max<uint64_t>(size_, offset + n);
    physical_ = std::max<uint64_t>(physical_, offset + n);
    return 0;
}

int RmtImageStore::truncate(uint64_t size) {
    if (!writable()) return EROFS;
    if (size > size_) return EINVAL;
    if (size == size_) return 0;
    windowHeld_ = 0;
    if (size == 0) {
        // Emptying is the one cut the protocol can make: open it again
        // truncated.
        int r = session_.open(path_, (flags_ & ~(O_CREAT | O_EXCL)) | O_TRUNC);
        remoteAt_ = r < 0 ? -1 : 0;
        if (r < 0) return -r;
        size_ = physical_ = 0;
        markAt_ = trailerAt_ = -1;
        return 0;
    }
    if (markAt_ >= 0 && static_cast<uint64_t>(markAt_) >= size) markAt_ = -1;
    size_ = size;
    if (writeError_ != 0) markEnd();  // nothing more is written that would
    return 0;
}

int RmtImageStore::sync() { return writeError_ != 0 ? writeError_ : markEnd(); }

int64_t RmtImageStore::remoteSize() {
    // After a failed write the length is still worth knowing.
    if (int e = sync(); e != 0 && e != writeError_) return -e;
    int64_t r = session_.seek(0, SEEK_END);
    remoteAt_ = r;
    if (r >= 0) physical_ = static_cast<uint64_t>(r);
    return r;
}

int RmtImageStore::identify(media::ImageIdentity& out) {
    int64_t size = remoteSize();
    if (size < 0) return static_cast<int>(-size);
    out = media::ImageIdentity{};
    out.size = static_cast<uint64_t>(size);
    return 0;
}

}  // namespace kit::remote
