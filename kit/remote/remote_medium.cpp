// Results of a remote medium checked against its session, the drive's
// positioning by spacing, and the orderly end of an image's session.
#include "remote_medium.h"

namespace kit::remote {

TapeResult RemoteMedium::check(TapeResult r) const {
    std::string why = failure();
    if (why.empty()) return r;
    return TapeResult::fail(TapeCondition::IoError, why, r.done);
}

TapeResult RemoteMedium::readRecord(uint8_t* buffer, size_t capacity, size_t& length) {
    TapeResult r = check(inner().readRecord(buffer, capacity, length));
    if (r.condition == TapeCondition::IoError) length = 0;
    return r;
}

TapeResult RemoteDrive::locate(const TapePosition& where) {
    if (where.file < 0 || where.block < 0)
        return TapeResult::fail(TapeCondition::Invalid, "that position is not on this tape");
    TapePosition now;
    if (TapeResult r = tell(now); !r.ok()) return r;
    if (now.file < 0 || now.block < 0) {
        if (TapeResult r = rewind(); !r.ok()) return r;
        now = {};
    }
    if (where.file != now.file) {
        TapeResult r;
        if (where.file == 0) {
            r = rewind();
        } else if (where.file > now.file) {
            r = spaceFiles(where.file - now.file);
        } else {
            // Back before the mark that ends the tape file before it, then
            // over that mark to the tape file's first record.
            r = spaceFiles(-(now.file - where.file + 1));
            if (r.ok()) r = spaceFiles(1);
        }
        if (!r.ok()) return r;
        now.block = 0;
    }
    if (where.block != now.block) return spaceRecords(where.block - now.block);
    return {};
}

TapeResult RemoteImage::close() {
    if (closed_) return {};
    closed_ = true;
    TapeResult r = check(tape_->close());
    TapeResult released = lock_.release();
    if (r.ok() && !released.ok()) r = check(released);
    int ended = session_->close();
    if (r.ok() && ended < 0)
        r = check(TapeResult::fail(TapeCondition::IoError, "closing the tape image on " + session_->host() +
                                                               " failed: " + session_->serverMessage()));
    return r;
}

}  // namespace kit::remote
