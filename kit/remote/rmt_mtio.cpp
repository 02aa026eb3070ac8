// Each mtio call as one request of the session, errors carried back as the
// errno the host's driver gave.
#include "kit/remote/rmt_mtio.h"

#include <fcntl.h>

#include <cerrno>
#include <optional>

namespace kit::remote {

RmtMtio::RmtMtio(std::unique_ptr<RmtClient> session, Connect connect)
    : session_(std::move(session)), connect_(std::move(connect)) {}

// Passes r through unchanged. Once the session has failed its reason is copied to failure_,
// because close() and open() destroy the session that holds it.
int RmtMtio::result(int r) {
    if (session_ && session_->failed()) failure_ = session_->failure();
    return r;
}

// Null unless fd is kDevice, the last open succeeded and a session exists; callers answer null
// with EBADF. A session that has failed but was not closed still counts as live.
RmtClient* RmtMtio::live(int fd) {
    if (fd != kDevice || !open_ || !session_) return nullptr;
    return session_.get();
}

int RmtMtio::open(const std::string& device, int flags) {
    std::optional<RemoteName> name = parseRemoteName(device);
    if (!name) return -ENOENT;
    // A session that has not failed is used again, for example after an open the host refused; a
    // failed one is dropped and replaced.
    if (!session_ || session_->failed()) {
        session_.reset();
        if (!connect_) return -EIO;
        std::string why;
        if (int e = connect_(session_, why); e != 0) {
            failure_ = why;
            return -e;
        }
    }
    int r = session_->open(name->path, flags, (flags & O_NONBLOCK) == 0);
    open_ = r >= 0;
    return result(r < 0 ? r : kDevice);
}

int RmtMtio::close(int fd) {
    RmtClient* s = live(fd);
    if (!s) return EBADF;
    int r = s->close();
    open_ = false;
    // Must come before reset(), which destroys the session the reason is read from.
    result(r);
    session_.reset();
    return -r;
}

int RmtMtio::flock(int fd, int) { return live(fd) ? 0 : EBADF; }

int RmtMtio::op(int fd, short operation, int count) {
    RmtClient* s = live(fd);
    if (!s) return EBADF;
    // The session's negative errno comes out positive here: -EIO becomes EIO.
    return -result(s->ioctl(operation, count));
}

int RmtMtio::getStatus(int fd, struct mtget& out) {
    RmtClient* s = live(fd);
    if (!s) return EBADF;
    return -result(s->status(out));
}

int RmtMtio::getPosition(int fd, struct mtpos&) { return live(fd) ? ENOTTY : EBADF; }

ssize_t RmtMtio::read(int fd, void* buffer, size_t n) {
    RmtClient* s = live(fd);
    if (!s) return -EBADF;
    ssize_t r = s->read(buffer, n);
    // Called only to note a failure; the count goes back as ssize_t, not through result()'s int.
    result(0);
    return r;
}

ssize_t RmtMtio::write(int fd, const void* data, size_t n) {
    RmtClient* s = live(fd);
    if (!s) return -EBADF;
    ssize_t r = s->write(data, n);
    result(0);
    return r;
}

}  // namespace kit::remote
