// The in-process server's request loop.
#include "tests/remote/rmt_server_double.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace remotetest {

namespace {

// Answers tape requests over socket pairs, one thread per connection, so that a client can be
// tested without a remote host. connect makes the pair and starts serve, which reads a request,
// logs it, asks faultFor whether to misbehave and otherwise passes it to handle for a real answer.
// What a connection has open lives in a Session local to its thread, while the log and the request
// counts are shared by all connections under mutex_. The read helpers return false once the stream
// ends, which ends the session. Lines are read a byte at a time so that no payload after them is
// swallowed.
bool readLine(int fd, std::string& line) {
    line.clear();
    char c;
    for (;;) {
        ssize_t r = ::recv(fd, &c, 1, 0);
        if (r <= 0) return false;
        if (c == '\n') return true;
        line += c;
    }
}

// recv may hand over less than was asked for, so this loops until n bytes are in. A length of 0,
// as in "W0", succeeds without touching the socket.
bool readExact(int fd, uint8_t* into, size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(fd, into, n, 0);
        if (r <= 0) return false;
        into += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Gives up quietly when the client is gone. MSG_NOSIGNAL is needed because the server shares the
// test's process, which a SIGPIPE would end.
void sendAll(int fd, const void* data, size_t n) {
    const char* at = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t r = ::send(fd, at, n, MSG_NOSIGNAL);
        if (r <= 0) return;
        at += r;
        n -= static_cast<size_t>(r);
    }
}

void sendText(int fd, const std::string& text) { sendAll(fd, text.data(), text.size()); }

// A reply line: its letter and number.  (Built by appending: GCC 12
// misreads "A" + std::to_string(n) in optimised builds.)
std::string replyLine(char letter, long long value) {
    std::string text(1, letter);
    text += std::to_string(value);
    text += '\n';
    return text;
}

void answer(int fd, long long value) { sendText(fd, replyLine('A', value)); }

// An error takes two lines, the number and then its text: EBADF goes out as "E9", then "Bad file
// descriptor". A client has to read both before the next reply.
void error(int fd, int e) {
    std::string text = replyLine('E', e);
    text += std::strerror(e);
    text += '\n';
    sendText(fd, text);
}

// The status as a host of that layout sends it.
std::vector<uint8_t> statusBytes(const struct mtget& st, StatusLayout layout) {
    std::vector<uint8_t> out;
    if (layout == StatusLayout::Here) {
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(&st);
        return std::vector<uint8_t>(raw, raw + sizeof st);
    }
    const bool big = layout != StatusLayout::LittleEndian32;
    // The five leading fields are longs on the host imitated, the two after them 4 bytes wide
    // everywhere. That makes 5 * 8 + 2 * 4 = 48 bytes for a 64-bit host and 5 * 4 + 2 * 4 = 28 for
    // a 32-bit one.
    const size_t longSize = layout == StatusLayout::BigEndian64 || layout == StatusLayout::NoScsiTape ? 8 : 4;
    // Writes the low size bytes of v in the chosen order: 0x0102 in 4 bytes becomes 00 00 01 02
    // when big, 02 01 00 00 when little. Higher bytes are dropped, which is how a long shrinks to
    // 4 bytes.
    auto put = [&](uint64_t v, size_t size) {
        for (size_t i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * (big ? size - 1 - i : i))));
    };
    put(layout == StatusLayout::NoScsiTape ? 0x0101 : static_cast<uint64_t>(st.mt_type), longSize);
    for (long word : {st.mt_resid, st.mt_dsreg, st.mt_gstat, st.mt_erreg}) put(static_cast<uint64_t>(word), longSize);
    put(static_cast<uint32_t>(st.mt_fileno), 4);
    put(static_cast<uint32_t>(st.mt_blkno), 4);
    return out;
}

// Flags as the client sends them: a number, then the symbolic form, which
// is preferred.
int parseFlags(const std::string& text) {
    std::istringstream in(text);
    std::string number, names;
    in >> number >> names;
    // The number is used only when no names follow, since flag values differ between systems. In
    // "2050 O_RDWR|O_NONBLOCK" the 2050 is ignored.
    if (names.empty()) return std::atoi(number.c_str());
    int flags = 0;
    std::istringstream parts(names);
    // Each name must be known: one unknown name makes the whole result -1, which handle answers
    // with EINVAL rather than opening with a flag missing.
    for (std::string name; std::getline(parts, name, '|');) {
        if (name == "O_RDONLY")
            flags |= O_RDONLY;
        else if (name == "O_WRONLY")
            flags |= O_WRONLY;
        else if (name == "O_RDWR")
            flags |= O_RDWR;
        else if (name == "O_CREAT")
            flags |= O_CREAT;
        else if (name == "O_EXCL")
            flags |= O_EXCL;
        else if (name == "O_TRUNC")
            flags |= O_TRUNC;
        else if (name == "O_APPEND")
            flags |= O_APPEND;
        else if (name == "O_NONBLOCK")
            flags |= O_NONBLOCK;
        else if (name == "O_DSYNC")
            flags |= O_DSYNC;
        else
            return -1;
    }
    return flags;
}

}  // namespace

// The shutdown wakes sessions blocked in recv, without which the joins could wait for ever. The
// lock is released before joining because a session may still need it to log or count its last
// request. The descriptors are closed last, when no thread uses them any more.
RmtServerDouble::~RmtServerDouble() {
    stopping_ = true;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        for (int fd : serverEnds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : sessions_) t.join();
    for (int fd : serverEnds_) ::close(fd);
}

// Holds one fault at a time, so a second call replaces the first. The counts are not reset: the
// occurrence is reckoned from the server's first request of that letter, over all connections.
void RmtServerDouble::failAt(char command, int occurrence, Fault fault, int refusal) {
    std::lock_guard<std::mutex> hold(mutex_);
    refusal_ = refusal;
    faultCommand_ = command;
    faultOccurrence_ = occurrence;
    fault_ = fault;
}

std::vector<std::string> RmtServerDouble::requests() {
    std::lock_guard<std::mutex> hold(mutex_);
    return log_;
}

void RmtServerDouble::refuseCreating(const std::string& pathEnd, int refusal) {
    std::lock_guard<std::mutex> hold(mutex_);
    uncreatable_ = pathEnd;
    createRefusal_ = refusal;
}

// Counts the request even when no fault is set. With failAt('R', 2, ...) the first R gives seen =
// 1 and None, the second gives 2 and the fault. The mask keeps the index within the 128 counters
// whatever byte the client sends.
Fault RmtServerDouble::faultFor(char command) {
    std::lock_guard<std::mutex> hold(mutex_);
    int seen = ++counts_[static_cast<unsigned char>(command) & 127];
    if (command == faultCommand_ && (seen == faultOccurrence_ || faultOccurrence_ == 0)) return fault_;
    return Fault::None;
}

// The caller owns the returned end and must close it; the other stays in serverEnds_ until the
// destructor. Gives -1 when no pair can be made.
int RmtServerDouble::connect() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    std::lock_guard<std::mutex> hold(mutex_);
    serverEnds_.push_back(ends[1]);
    sessions_.emplace_back([this, fd = ends[1]] { serve(fd); });
    return ends[0];
}

void RmtServerDouble::serve(int fd) {
    Session session;
    std::string line, argument;
    std::vector<uint8_t> payload;
    while (!stopping_ && readLine(fd, line) && !line.empty()) {
        char command = line[0];
        argument.clear();
        // These three letters carry a second line. It must be read before any fault is acted on,
        // or it would be taken for the next request.
        if ((command == 'O' || command == 'L' || command == 'I') && !readLine(fd, argument)) break;
        payload.clear();
        if (command == 'W') {
            // "W512" is followed by 512 raw bytes, taken off the stream here even if the write is
            // then refused, so that the next readLine starts at a request.
            payload.resize(std::strtoul(line.c_str() + 1, nullptr, 10));
            if (!readExact(fd, payload.data(), payload.size())) break;
        }
        {
            std::lock_guard<std::mutex> hold(mutex_);
            // Logged before the fault is looked up, so requests() also shows a request that was
            // hung up on or left without an answer.
            log_.push_back(line + (argument.empty() ? "" : " " + argument));
        }
        Fault fault = faultFor(command);
        if (fault == Fault::HangUp) break;
        if (fault == Fault::Silent) {
            // Reads on, answering nothing, until the client goes.
            char sink[256];
            while (!stopping_ && ::recv(fd, sink, sizeof sink, 0) > 0) {
            }
            break;
        }
        if (fault == Fault::Garbage) {
            sendText(fd, "Xyzzy\n");
            continue;
        }
        if (fault == Fault::TooLong) {
            // More data than was asked for.
            size_t n = std::strtoul(line.c_str() + 1, nullptr, 10) + 1;
            sendText(fd, replyLine('A', static_cast<long long>(n)) + std::string(n, 'x'));
            continue;
        }
        if (fault == Fault::Refuse) {
            error(fd, refusal_);
            continue;
        }
        if (fault == Fault::Fatal) {
            std::string text = replyLine('F', refusal_);
            text += std::strerror(refusal_);
            text += '\n';
            sendText(fd, text);
            break;
        }
        // No break or continue here: the blanks go out first and handle then adds the usual reply
        // behind them.
        if (fault == Fault::Blanks) sendText(fd, "  ");
        if (fault == Fault::CutShort || fault == Fault::Stall) {
            size_t n = std::strtoul(line.c_str() + 1, nullptr, 10);
            // For "R10240" the reply announces 10240 bytes and delivers 5120. Other requests get a
            // bare "A", with neither number nor line end.
            if (command == 'R') {
                sendText(fd, replyLine('A', static_cast<long long>(n)));
                std::vector<uint8_t> half(n / 2, 0x55);
                sendAll(fd, half.data(), half.size());
            } else {
                sendText(fd, "A");
            }
            if (fault == Fault::Stall) {
                char sink[256];
                // Ends when the client closes its end or the destructor shuts this one down.
                while (!stopping_ && ::recv(fd, sink, sizeof sink, 0) > 0) {
                }
            }
            break;
        }
        if (!handle(fd, session, line, argument, payload)) break;
    }
    // Reached however the loop ended, so a device left open by a hang-up is closed too. The socket
    // is only shut down, not closed: its number is still in serverEnds_, and once closed it could
    // be reused for something else before the destructor gets to it.
    session.close(drives_);
    ::shutdown(fd, SHUT_RDWR);
}

// Returns 0 or an errno. fd is reset even when closing fails, so a second call does nothing and
// returns 0; handle and the end of serve can both call it.
int RmtServerDouble::Session::close(kit::media::MtioSystem& drives) {
    int e = 0;
    if (fd >= 0) e = drive ? drives.close(fd) : (::close(fd) == 0 ? 0 : errno);
    fd = -1;
    drive = false;
    return e;
}

bool RmtServerDouble::handle(int fd, Session& device, const std::string& line, const std::string& argument,
                             const std::vector<uint8_t>& payload) {
    const char command = line[0];
    const std::string first = line.substr(1);
    if (command == 'O') {
        // An open replaces whatever the session had open. This comes before the checks, so after a
        // refused open nothing is open and later requests get EBADF.
        device.close(drives_);
        int flags = parseFlags(argument);
        if (flags < 0) {
            error(fd, EINVAL);
            return true;
        }
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        bool drive = first.rfind("/dev/", 0) == 0;
        int refusal = 0;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (createRefusal_ && (flags & O_CREAT) && first.size() >= uncreatable_.size() &&
                first.compare(first.size() - uncreatable_.size(), uncreatable_.size(), uncreatable_) == 0)
                refusal = createRefusal_;
        }
        if (refusal) {
            error(fd, refusal);
            return true;
        }
        int r = drive ? drives_.open(first, flags) : ::open(first.c_str(), flags | O_CLOEXEC, 0666);
        if (r < 0) {
            // The drives return a negative errno, the system calls -1 with errno set; the requests
            // below convert in the same way.
            error(fd, drive ? -r : errno);
        } else {
            device.fd = r;
            device.drive = drive;
            answer(fd, 0);
        }
        return true;
    }
    if (command == 'C') {
        int e = device.close(drives_);
        if (e != 0)
            error(fd, e);
        else
            answer(fd, 0);
        return false;  // the session ends, as rmt's does
    }
    // All the requests below need an open device, so an unknown letter gets EBADF while nothing is
    // open and EINVAL otherwise.
    if (device.fd < 0) {
        error(fd, EBADF);
        return true;
    }
    switch (command) {
    case 'L': {
        if (device.drive) {
            error(fd, ESPIPE);
            return true;
        }
        // The letter's own line holds the whence and the second line the offset: "L0 100" in the
        // log seeks to byte 100 from the start.
        off_t r = ::lseek(device.fd, std::strtoll(argument.c_str(), nullptr, 10), std::atoi(first.c_str()));
        if (r < 0)
            error(fd, errno);
        else
            answer(fd, r);
        return true;
    }
    case 'R': {
        size_t n = std::strtoul(first.c_str(), nullptr, 10);
        std::vector<uint8_t> data(n);
        ssize_t r = device.drive ? drives_.read(device.fd, data.data(), n) : ::read(device.fd, data.data(), n);
        if (!device.drive && r < 0) r = -errno;
        if (r < 0) {
            error(fd, static_cast<int>(-r));
        } else {
            // The count is what was really read: "R10240" on a file with 100 bytes left gives
            // "A100" and 100 bytes, and at its end "A0" with no data.
            answer(fd, r);
            sendAll(fd, data.data(), static_cast<size_t>(r));
        }
        return true;
    }
    case 'W': {
        ssize_t r = device.drive ? drives_.write(device.fd, payload.data(), payload.size())
                                 : ::write(device.fd, payload.data(), payload.size());
        if (!device.drive && r < 0) r = -errno;
        if (r < 0)
            error(fd, static_cast<int>(-r));
        else
            answer(fd, r);
        return true;
    }
    case 'I': {
        // "I6 1" in the log is operation 6 with count 1. A plain file has no tape operations and
        // gets ENOTTY.
        int e = device.drive
                    ? drives_.op(device.fd, static_cast<short>(std::atoi(first.c_str())), std::atoi(argument.c_str()))
                    : ENOTTY;
        if (e != 0)
            error(fd, e);
        else
            answer(fd, 0);
        return true;
    }
    case 'S': {
        struct mtget status {};
        int e = device.drive ? drives_.getStatus(device.fd, status) : ENOTTY;
        if (e != 0) {
            error(fd, e);
        } else {
            std::vector<uint8_t> bytes = statusBytes(status, layout_);
            // The size goes first, as with a read, and varies with the layout, so the client can
            // tell from it how much to take.
            answer(fd, static_cast<long long>(bytes.size()));
            sendAll(fd, bytes.data(), bytes.size());
        }
        return true;
    }
    default: error(fd, EINVAL); return true;
    }
}

}  // namespace remotetest
