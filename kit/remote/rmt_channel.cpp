// Starting the remote shell on a socket pair, and deadline-bound reads and
// writes on it.  send() uses MSG_NOSIGNAL: a server gone away is an error
// to report, not a SIGPIPE that kills the kit program.
#include "kit/remote/rmt_channel.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

// Starts a child process on one end of a socket pair and carries bytes to and from it on the
// other. The transfers try the socket without blocking first and poll only when it has no room or
// no data, so a deadline matters only once the peer stalls. Deadlines are points in time, so
// several calls can share one budget. receiveLine() and receive() draw on the same buffer, which
// lets a line and the raw data behind it arrive in one read. finish() closes our end before it
// reaps the child, since end of input is what tells the other side to leave.
extern char** environ;

namespace kit::remote {

int RmtChannel::spawn(const std::vector<std::string>& argv, std::unique_ptr<RmtChannel>& out) {
    if (argv.empty()) return EINVAL;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return errno;
    Fd ours(pair[0]), theirs(pair[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 lose close-on-exec, so the child keeps its end as descriptors 0 and
    // 1 only. Standard error is untouched, and what the shell prints there goes where ours goes.
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), 1);
    // The remote shell ignores the keyboard's interrupt and quit, so that
    // a kit program that stops cleanly on Ctrl-C still has its session to
    // end the tape with.  Ignored dispositions pass through exec; they are
    // set only around the start, with the signals held back meanwhile.
    sigset_t keyboard, before;
    sigemptyset(&keyboard);
    sigaddset(&keyboard, SIGINT);
    sigaddset(&keyboard, SIGQUIT);
    sigprocmask(SIG_BLOCK, &keyboard, &before);
    struct sigaction ignore {
    }, oldInt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Without this the child would inherit the mask with SIGINT and SIGQUIT still blocked.
    posix_spawnattr_setsigmask(&attributes, &before);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = -1;
    int e = posix_spawnp(&child, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // Dispositions go back before the mask: an interrupt held pending until now must meet the
    // program's own handling, not SIG_IGN.
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (e != 0) return e;
    out.reset(new RmtChannel(ours.release(), child));
    return 0;
}

// May take seconds when the child lingers; after an earlier finish() there is nothing left to wait
// for.
RmtChannel::~RmtChannel() { finish(); }

// Ok means only that poll reported something, a hangup or socket error included; the caller's next
// send or recv finds out which. Less than a whole millisecond left counts as timed out.
RmtChannel::Io RmtChannel::wait(short events, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Io::TimedOut;
        struct pollfd p {
            fd_.get(), events, 0
        };
        // The cap keeps the value within an int. With 2500 s left the loop polls for 1000, 1000
        // and 500 s.
        int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000 * 1000)));
        if (r > 0) return Io::Ok;
        if (r < 0 && errno != EINTR) {
            error_ = errno;
            return Io::Failed;
        }
    }
}

// After anything but Ok a part of the data may already be sent, so the request cannot simply be
// repeated on this stream.
RmtChannel::Io RmtChannel::send(const void* data, size_t n, Clock::time_point deadline) {
    if (!fd_.ok()) return Io::Closed;
    const char* at = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t put = ::send(fd_.get(), at, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
            at += put;
            n -= static_cast<size_t>(put);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EPIPE || errno == ECONNRESET) return Io::Closed;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error_ = errno;
            return Io::Failed;
        }
        if (Io w = wait(POLLOUT, deadline); w != Io::Ok) return w;
    }
    return Io::Ok;
}

RmtChannel::Io RmtChannel::fill(Clock::time_point deadline) {
    if (!fd_.ok()) return Io::Closed;
    // Callers come here only with the buffer drained. Rewinding then leaves room for recv; a
    // length of zero would return 0 and pass for a closed connection.
    if (start_ == end_) start_ = end_ = 0;
    for (;;) {
        ssize_t got = ::recv(fd_.get(), buffer_.data() + end_, buffer_.size() - end_, MSG_DONTWAIT);
        if (got > 0) {
            end_ += static_cast<size_t>(got);
            return Io::Ok;
        }
        if (got == 0 || errno == ECONNRESET) return Io::Closed;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error_ = errno;
            return Io::Failed;
        }
        if (Io w = wait(POLLIN, deadline); w != Io::Ok) return w;
    }
}

RmtChannel::Io RmtChannel::receive(void* buffer, size_t n, Clock::time_point deadline) {
    char* at = static_cast<char*>(buffer);
    while (n > 0) {
        if (start_ == end_) {
            // Large data goes straight into the caller's buffer.
            if (n >= buffer_.size() && fd_.ok()) {
                ssize_t got = ::recv(fd_.get(), at, n, MSG_DONTWAIT);
                if (got > 0) {
                    at += got;
                    n -= static_cast<size_t>(got);
                    continue;
                }
                if (got == 0 || errno == ECONNRESET) return Io::Closed;
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    error_ = errno;
                    return Io::Failed;
                }
                if (Io w = wait(POLLIN, deadline); w != Io::Ok) return w;
                continue;
            }
            if (Io f = fill(deadline); f != Io::Ok) return f;
        }
        // Bytes read along with a reply line go out first. For 100000 bytes with 1000 buffered,
        // those are copied, the other 99000 are read directly, and once fewer than 65536 remain
        // they come through fill().
        size_t take = std::min(n, end_ - start_);
        std::memcpy(at, buffer_.data() + start_, take);
        start_ += take;
        at += take;
        n -= take;
    }
    return Io::Ok;
}

RmtChannel::Io RmtChannel::receiveLine(std::string& line, size_t limit, Clock::time_point deadline) {
    line.clear();
    for (;;) {
        const char* begin = buffer_.data() + start_;
        const char* newline = static_cast<const char*>(std::memchr(begin, '\n', end_ - start_));
        size_t take = newline ? static_cast<size_t>(newline - begin) : end_ - start_;
        // With a limit of 32 and 30 bytes held, 5 more keep 2 for the error message and fail;
        // exactly 32 pass. EPROTO lets the caller tell this from a socket error.
        if (line.size() + take > limit) {
            line.append(begin, std::min(take, limit - line.size()));
            error_ = EPROTO;
            return Io::Failed;
        }
        line.append(begin, take);
        start_ += take;
        if (newline) {
            ++start_;
            return Io::Ok;
        }
        if (Io f = fill(deadline); f != Io::Ok) return f;
    }
}

// A second call returns "", as child_ is -1 by then.
std::string RmtChannel::finish(bool patient) {
    fd_.reset();
    if (child_ < 0) return "";
    int status = 0;
    pid_t done = waitpid(child_, &status, WNOHANG);
    // The server ends once its input does, within a moment; a remote shell
    // that does not follow within two seconds is ended.
    auto pause = std::chrono::microseconds(100);
    // Sleeps double from 100 microseconds up to 100 ms, so a prompt exit costs almost no delay.
    for (auto waited = pause - pause; patient && done == 0 && waited < std::chrono::seconds(2); waited += pause) {
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(100));
        done = waitpid(child_, &status, WNOHANG);
    }
    if (done == 0) {
        kill(child_, SIGTERM);
        // About a second to act on SIGTERM. SIGKILL cannot be caught or ignored, hence the
        // blocking wait after it.
        for (int tries = 0; tries < 20 && done == 0; ++tries) {
            done = waitpid(child_, &status, WNOHANG);
            if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (done == 0) {
            kill(child_, SIGKILL);
            done = waitpid(child_, &status, 0);
        }
    }
    child_ = -1;
    // waitpid failed, so status says nothing about the child.
    if (done < 0) return "";
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "";
}

}  // namespace kit::remote
