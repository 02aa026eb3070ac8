// Results of a remote medium checked against its session, the drive's
// positioning by spacing, and the orderly end of an image's session.
#include "kit/remote/remote_medium.h"

#include "kit/remote/rmt_host_files.h"

namespace kit::remote {

media::TapeResult RemoteMedium::check(media::TapeResult r) const {
    std::string why = failure();
    if (why.empty()) return r;
    return media::TapeResult::fail(media::TapeCondition::IoError, why, r.done);
}

media::TapeResult RemoteMedium::readRecord(uint8_t* buffer, size_t capacity, size_t& length) {
    media::TapeResult r = check(inner().readRecord(buffer, capacity, length));
    if (r.condition == media::TapeCondition::IoError) length = 0;
    return r;
}

media::TapeResult RemoteDrive::locate(const media::TapePosition& where) {
    if (where.file < 0 || where.block < 0)
        return media::TapeResult::fail(media::TapeCondition::Invalid, "that position is not on this tape");
    media::TapePosition now;
    if (media::TapeResult r = tell(now); !r.ok()) return r;
    if (now.file < 0 || now.block < 0) {
        if (media::TapeResult r = rewind(); !r.ok()) return r;
        now = {};
    }
    if (where.file != now.file) {
        media::TapeResult r;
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

media::TapeResult RemoteImage::close() {
    if (closed_) return {};
    closed_ = true;
    media::TapeResult r = check(tape_->close());
    RmtHostFiles files(*session_);
    media::TapeResult released = lock_.release(files);
    if (r.ok() && !released.ok()) r = check(released);
    int ended = session_->close();
    if (r.ok() && ended < 0)
        r = check(media::TapeResult::fail(
            media::TapeCondition::IoError,
            "closing the tape image on " + session_->host() + " failed: " + session_->serverMessage()));
    return r;
}

}  // namespace kit::remote
