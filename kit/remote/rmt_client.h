// The client side of the remote tape protocol (rmt(8)): one session with
// the server on a host, its requests O, C, L, R, W, I and S, and their
// replies, "A<number>", or "E<errno>" with a message ("F<errno>" for one
// after which the server gives the session up).  Every reply is waited
// for with a deadline; a connection that is lost, a reply that does not
// parse, data cut short or a fatal reply ends the session with a message
// naming the host, and every later request fails the same way.
#pragma once

#include <sys/mtio.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "kit/remote/remote_name.h"
#include "kit/remote/remote_settings.h"
#include "kit/remote/rmt_channel.h"

namespace kit::remote {

class RmtClient {
public:
    // Starts the remote shell: shell [-l user] host server.  Returns 0 or
    // errno, with the reason in why.
    static int connect(const RemoteName& name, const RemoteSettings& settings, std::unique_ptr<RmtClient>& out,
                       std::string& why);
    RmtClient(std::unique_ptr<RmtChannel> channel, std::string host, const RemoteSettings& settings);
    ~RmtClient();
    RmtClient(const RmtClient&) = delete;
    RmtClient& operator=(const RmtClient&) = delete;

    // Each returns its result (>= 0) or -errno: the server's errno from an
    // E reply, or -EIO once the session has failed (failure() says why).
    // mayWait: the open may wait for a drive to become ready (no
    // O_NONBLOCK on a device), as long as a tape motion.
    int open(const std::string& path, int flags, bool mayWait = false);
    // The server closes the device (a drive writes its pending file mark)
    // and ends the session.
    int close();
    int64_t seek(int64_t offset, int whence);
    ssize_t read(void* buffer, size_t n);
    ssize_t write(const void* data, size_t n);
    // MTIOCTOP with operation and count.
    int ioctl(short operation, int count);
    // MTIOCGET: the host's struct mtget, read in its byte order; a status
    // that is no SCSI tape drive's either way ends the session.
    int status(struct mtget& out);

    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }
    const std::string& host() const { return host_; }
    // The server's own words for the last E reply.
    const std::string& serverMessage() const { return serverMessage_; }

    // The open flags as the protocol carries them: the decimal value and
    // the symbolic names, which a server prefers (so that hosts whose O_
    // values differ still understand).  Empty for flags it cannot name.
    static std::string flagsText(int flags);

private:
    // Sends a request and reads the reply's first line: its number, or
    // -errno for an E reply (the message read too).
    int64_t request(const std::string& text, const void* data, size_t n, std::chrono::milliseconds timeout);
    int64_t reply(Clock::time_point deadline, std::chrono::milliseconds timeout);
    int64_t fail(RmtChannel::Io io, std::chrono::milliseconds timeout, const std::string& where);
    int64_t garbled(const std::string& what);

    std::unique_ptr<RmtChannel> channel_;
    std::string host_;
    RemoteSettings settings_;
    std::string failure_;
    std::string serverMessage_;
    bool answered_ = false;  // a reply came: the host was reached
    bool closed_ = false;
};

}  // namespace kit::remote
