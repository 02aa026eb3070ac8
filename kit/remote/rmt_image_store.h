// The bytes of a tape image on another host, through the session's L, R
// and W requests.  Reads come through a read-ahead window, which grows
// while they go one way and is small after a jump, and the tape gathers
// its records into large writes (gatherBytes()), each sent at once, so
// that the small reads and writes of the image format cost few round trips
// and a look at one place few bytes.
//
// The protocol cannot cut a file short (only empty it).  A cut elsewhere
// writes an end-of-medium word where the tape now ends, which the image
// format reads as "nothing recorded from here", and a trailer in the last
// bytes of the file that says where that is; the older bytes between are
// dead.  The next opener finds the trailer and takes the tape's end from
// it, so a position in the dead bytes is beyond the tape, as it is on an
// image cut for real.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/media/image_store.h"
#include "kit/remote/rmt_client.h"

namespace kit::remote {

class RmtImageStore : public media::ImageStore {
public:
    // The session's open device is the image at path, opened with flags
    // (used again to empty it); length is the file's length.  Returns 0 or
    // errno.
    static int open(RmtClient& session, const std::string& path, int flags, uint64_t length,
                    std::unique_ptr<RmtImageStore>& out);
    ~RmtImageStore() override = default;

    // Records gathered for one write: one request's worth.
    static constexpr size_t kGather = 1024 * 1024;

    uint64_t size() const override { return size_; }
    ssize_t readAt(uint64_t offset, void* buffer, size_t n) override;
    int writeAt(uint64_t offset, const void* data, size_t n) override;
    size_t gatherBytes() const override { return kGather; }
    int truncate(uint64_t size) override;
    // Sends the end-of-medium word a cut left due.
    int sync() override;
    bool writable() const override { return (flags_ & O_ACCMODE) != O_RDONLY; }

    // The image's length on the host, after sync(); -errno on failure.
    int64_t remoteSize();
    // All that tells one remote image from its older self: its length.
    int identify(media::ImageIdentity& out) override;

    // The trailer that names where a cut tape ends.
    static constexpr size_t kTrailerSize = 24;
    static void formatTrailer(uint64_t end, uint8_t* out);
    static bool parseTrailer(const uint8_t* bytes, uint64_t& end);

private:
    RmtImageStore(RmtClient& session, std::string path, int flags, uint64_t length)
        : session_(session), path_(std::move(path)), flags_(flags), size_(length), physical_(length) {}
    int findCut();
    int seekTo(uint64_t offset);
    ssize_t fetch(uint64_t offset, uint8_t* into, size_t n);
    int send(uint64_t offset, const uint8_t* data, size_t n);
    int endAfterFailure(uint64_t at, int error);
    // The end-of-medium word and the trailer, where the file goes on
    // beyond the tape.
    int markEnd();

    RmtClient& session_;
    std::string path_;
    int flags_;
    uint64_t size_;                // what belongs to the tape; reads end here
    uint64_t physical_;            // the file's length on the host
    int64_t remoteAt_ = -1;        // the server's file offset; -1 unknown
    int64_t markAt_ = -1;          // where an end-of-medium word lies, -1 none
    int64_t trailerAt_ = -1;       // where the trailer lies, -1 none
    uint64_t trailerEnd_ = 0;      // the end it names
    std::vector<uint8_t> window_;  // read ahead: windowHeld_ bytes from windowAt_
    uint64_t windowAt_ = 0;
    size_t windowHeld_ = 0;
    size_t ahead_ = 0;    // how far the last fill read ahead
    int writeError_ = 0;  // a write failed: the errno every later one gets
};

}  // namespace kit::remote
