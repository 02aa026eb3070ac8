// The byte stream to a remote tape server: one end of a socket pair whose
// other end is the standard input and output of the remote shell we start,
// read and written with a deadline so that a silent server cannot hang us.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kit/common/fd.h"

namespace kit::remote {

using Clock = std::chrono::steady_clock;

class RmtChannel {
public:
    enum class Io { Ok, Closed, TimedOut, Failed };

    // Starts argv[0] (looked up on PATH, no shell) with argv; returns 0 or
    // errno.
    static int spawn(const std::vector<std::string>& argv, std::unique_ptr<RmtChannel>& out);
    // A channel over fd, a connected stream socket, which it closes; child
    // is the remote shell at the other end, to be waited for, or -1 when
    // the server is none of ours to wait for.
    RmtChannel(int fd, pid_t child) : fd_(fd), child_(child) {}
    ~RmtChannel();
    RmtChannel(const RmtChannel&) = delete;
    RmtChannel& operator=(const RmtChannel&) = delete;

    Io send(const void* data, size_t n, Clock::time_point deadline);
    // Exactly n bytes.
    Io receive(void* buffer, size_t n, Clock::time_point deadline);
    // Up to and without the newline; Failed when longer than limit.
    Io receiveLine(std::string& line, size_t limit, Clock::time_point deadline);
    // errno of the last Failed.
    int error() const { return error_; }

    // Closes our end and waits a moment for the remote shell to go (no
    // moment when it is known to hang), ending it when it lingers; says how
    // it ended ("" without a child of ours).
    std::string finish(bool patient = true);

private:
    Io fill(Clock::time_point deadline);
    Io wait(short events, Clock::time_point deadline);

    Fd fd_;
    pid_t child_;
    int error_ = 0;
    std::vector<char> buffer_ = std::vector<char>(64 * 1024);
    size_t start_ = 0, end_ = 0;  // unread bytes in buffer_
};

}  // namespace kit::remote
