// The mtio system calls carried to a drive on another host: open as O,
// MTIOCTOP as I, MTIOCGET as S, one record per R or W, close as C.  The st
// drive class runs over it unchanged, so a remote drive answers every word
// as a local one does.  Devices are named as TAPE names them, host: and
// all, so that the drive's messages name the host.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/media/mtio_system.h"
#include "kit/remote/rmt_client.h"

namespace kit::remote {

class RmtMtio : public media::MtioSystem {
public:
    // Starts a new session; returns 0 or errno with the reason.
    using Connect = std::function<int(std::unique_ptr<RmtClient>& out, std::string& why)>;

    // session: an open one to use first (may be null); connect: for each
    // open after a close, since the server ends its session at close.
    RmtMtio(std::unique_ptr<RmtClient> session, Connect connect);

    int open(const std::string& device, int flags) override;
    int close(int fd) override;
    // The server's drive refuses a second opener (st is exclusive), which
    // is the lock; there is nothing more to take.
    int flock(int fd, int operation) override;
    int op(int fd, short operation, int count) override;
    int getStatus(int fd, struct mtget& out) override;
    // The protocol carries no MTIOCPOS: the drive's block address is not
    // known here (ENOTTY).
    int getPosition(int fd, struct mtpos& out) override;
    ssize_t read(int fd, void* buffer, size_t n) override;
    ssize_t write(int fd, const void* data, size_t n) override;

    // Why the last session failed; empty while none has.
    const std::string& failure() const { return failure_; }

private:
    static constexpr int kDevice = 3;  // the one descriptor handed out
    RmtClient* live(int fd);
    int result(int r);

    std::unique_ptr<RmtClient> session_;
    Connect connect_;
    bool open_ = false;
    std::string failure_;
};

}  // namespace kit::remote
