// Requests and replies of the remote tape protocol, checked strictly: a
// reply is "A" or "E" and a decimal number on one line, data follows only
// where the protocol puts it, and no more of it than was asked for.
#include "kit/remote/rmt_client.h"
#include "kit/common/printable.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace kit::remote {

namespace {

// Speaks the remote tape protocol to a server started through a remote shell. connect() builds the
// shell's command line and wraps the spawned channel; an operation then formats its text with
// requestText() and hands it to request(), which sends it and lets reply() read the answer, and
// read() and status() collect the data that follows. Errors come in two kinds: an E reply gives
// -errno and leaves the session usable, while fail() and garbled() finish the channel and set
// failure_, after which request() refuses with -EIO. Requests go strictly one at a time, since
// replies carry nothing to match them by.
constexpr size_t kReplyLineLimit = 32;
constexpr size_t kMessageLimit = 1024;
constexpr size_t kStatusLimit = 1024;

struct FlagName {
    int bit;
    const char* name;
};

const FlagName kFlagNames[] = {
    {O_CREAT, "O_CREAT"},   {O_EXCL, "O_EXCL"},         {O_TRUNC, "O_TRUNC"},
    {O_APPEND, "O_APPEND"}, {O_NONBLOCK, "O_NONBLOCK"}, {O_DSYNC, "O_DSYNC"},
};

// Rounds up, so a short nonzero timeout is not told as 0 seconds: 1 ms gives 1 second, 1500 ms
// gives 2 seconds.
std::string seconds(std::chrono::milliseconds span) {
    long long n = std::chrono::duration_cast<std::chrono::seconds>(span + std::chrono::milliseconds(999)).count();
    return std::to_string(n) + (n == 1 ? " second" : " seconds");
}

// A request: its letter, then each argument ended by a newline.
std::string requestText(char command, std::initializer_list<std::string> arguments) {
    std::string text(1, command);
    for (const std::string& a : arguments) {
        text += a;
        text += '\n';
    }
    return text;
}

// Any number a server's 64-bit answer can be (a seek to the end of a
// directory answers INT64_MAX); one beyond it is no answer.
bool parseNumber(const std::string& text, int64_t& value) {
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        int digit = c - '0';
        // Tests before multiplying, so value cannot overflow: at 922337203685477580 a last digit 7
        // gives INT64_MAX and passes, an 8 is refused.
        if (value > (INT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// A word of the host's status: size bytes at b, little- or big-endian,
// signed.
int64_t wordAt(const uint8_t* b, size_t size, bool bigEndian) {
    uint64_t w = 0;
    for (size_t i = 0; i < size; ++i) w |= uint64_t(b[bigEndian ? size - 1 - i : i]) << (8 * i);
    if (size < 8 && (w >> (8 * size - 1)) & 1) w |= ~uint64_t(0) << (8 * size);  // the sign
    return static_cast<int64_t>(w);
}

// The status as the host's struct mtget lays it out: five longs and two
// ints, 48 bytes from a 64-bit host, 28 from a 32-bit one (a long of 4
// bytes), in the host's byte order.  The drive type says which order it
// is: st gives a SCSI tape's (MT_ISSCSI1 or MT_ISSCSI2), which only one
// order makes of the first word.
bool statusFrom(const uint8_t* b, size_t n, bool bigEndian, struct mtget& out) {
    const size_t longSize = n == 48 ? 8 : 4;
    auto field = [&](int i) { return wordAt(b + longSize * static_cast<size_t>(i), longSize, bigEndian); };
    // The registers of bits as they are, unsigned.
    auto bits = [&](int i) { return static_cast<long>(longSize == 4 ? field(i) & 0xFFFFFFFF : field(i)); };
    const int64_t type = field(0);
    if (type != MT_ISSCSI1 && type != MT_ISSCSI2) return false;
    out = {};
    out.mt_type = static_cast<long>(type);
    out.mt_resid = static_cast<long>(field(1));
    out.mt_dsreg = bits(2);
    out.mt_gstat = bits(3);
    out.mt_erreg = static_cast<long>(field(4));
    out.mt_fileno = static_cast<int>(wordAt(b + 5 * longSize, 4, bigEndian));
    out.mt_blkno = static_cast<int>(wordAt(b + 5 * longSize + 4, 4, bigEndian));
    return true;
}

}  // namespace

// With Linux's usual values O_RDWR|O_CREAT|O_TRUNC gives "578 O_RDWR|O_CREAT|O_TRUNC" (2 + 64 +
// 512). Number and names describe the same flags, since O_CLOEXEC is dropped before either is
// made.
std::string RmtClient::flagsText(int flags) {
    flags &= ~O_CLOEXEC;  // a matter of this process, not of the server
    std::string names;
    switch (flags & O_ACCMODE) {
    case O_RDONLY: names = "O_RDONLY"; break;
    case O_WRONLY: names = "O_WRONLY"; break;
    case O_RDWR: names = "O_RDWR"; break;
    default: return "";
    }
    int rest = flags & ~O_ACCMODE;
    for (const FlagName& f : kFlagNames) {
        if ((rest & f.bit) != f.bit) continue;
        names += std::string("|") + f.name;
        rest &= ~f.bit;
    }
    if (rest != 0) return "";
    return std::to_string(flags) + " " + names;
}

// settings.shell must hold at least the program, as its first element is used in the message.
// Returning 0 means only that the shell was started: the server is first heard from in reply().
int RmtClient::connect(const RemoteName& name, const RemoteSettings& settings, std::unique_ptr<RmtClient>& out,
                       std::string& why) {
    std::vector<std::string> argv = settings.shell;
    if (!name.user.empty()) {
        argv.push_back("-l");
        argv.push_back(name.user);
    }
    argv.push_back(name.host);
    argv.push_back(settings.server);
    std::unique_ptr<RmtChannel> channel;
    if (int e = RmtChannel::spawn(argv, channel); e != 0) {
        why = "cannot start the remote shell " + settings.shell[0] + " for " + name.host + ": " + std::strerror(e);
        return e;
    }
    out = std::make_unique<RmtClient>(std::move(channel), name.host, settings);
    return 0;
}

RmtClient::RmtClient(std::unique_ptr<RmtChannel> channel, std::string host, const RemoteSettings& settings)
    : channel_(std::move(channel)), host_(std::move(host)), settings_(settings) {}

// Also runs after close() or fail() has finished the channel, so finish() has to bear a second
// call.
RmtClient::~RmtClient() {
    if (channel_) channel_->finish(!failed());
}

int64_t RmtClient::fail(RmtChannel::Io io, std::chrono::milliseconds timeout, const std::string& where) {
    bool hung = io == RmtChannel::Io::TimedOut;
    std::string ended = channel_->finish(!hung);
    switch (io) {
    case RmtChannel::Io::TimedOut:
        failure_ = "no answer from the tape server on " + host_ + " within " + seconds(timeout);
        break;
    case RmtChannel::Io::Closed:
        failure_ = (answered_ ? "lost the connection to " : "cannot reach the tape server on ") + host_ + where;
        if (!ended.empty()) {
            const std::string& shell = settings_.shell[0];
            failure_ += " (" + shell.substr(shell.rfind('/') + 1) + ": " + ended + ")";
        }
        break;
    default: failure_ = "the connection to " + host_ + " failed: " + std::strerror(channel_->error()); break;
    }
    return -EIO;
}

// The argument continues the sentence "the tape server on HOST ...". The session ends here
// because, once a reply is misread, the bytes that follow cannot be told from a new reply.
int64_t RmtClient::garbled(const std::string& what) {
    channel_->finish(false);
    failure_ = "the tape server on " + host_ + " " + what;
    return -EIO;
}

int64_t RmtClient::reply(Clock::time_point deadline, std::chrono::milliseconds timeout) {
    std::string line;
    RmtChannel::Io io = channel_->receiveLine(line, kReplyLineLimit, deadline);
    if (io == RmtChannel::Io::Failed && channel_->error() == EPROTO)
        return garbled("sent a reply that is not rmt's: \"" + printableAscii(line) + "...\"");
    if (io != RmtChannel::Io::Ok) return fail(io, timeout, "");
    answered_ = true;
    // Blanks before the letter are taken, as rmt's own client takes them.
    const size_t at = std::min(line.find_first_not_of(' '), line.size());
    const char letter = at < line.size() ? line[at] : '\0';
    int64_t value = 0;
    if (line.size() - at < 2 || (letter != 'A' && letter != 'E' && letter != 'F') ||
        !parseNumber(line.substr(at + 1), value))
        return garbled("sent a reply that is not rmt's: \"" + printableAscii(line) + "\"");
    if (letter == 'A') return value;
    std::string message;
    io = channel_->receiveLine(message, kMessageLimit, deadline);
    if (io == RmtChannel::Io::Failed && channel_->error() == EPROTO)
        return garbled("sent an error message too long to be rmt's");
    if (io != RmtChannel::Io::Ok) return fail(io, timeout, "");
    // Shown to the user as it came: nothing in it may steer the terminal.
    serverMessage_ = printableAscii(message);
    if (letter == 'F') {
        // A fatal error: the server gives the session up.
        channel_->finish(false);
        failure_ = "the tape server on " + host_ + " ended the session: " + serverMessage_;
    }
    if (value <= 0 || value > 4095) return -EIO;
    return -value;
}

int64_t RmtClient::request(const std::string& text, const void* data, size_t n, std::chrono::milliseconds timeout) {
    if (failed()) return -EIO;
    if (closed_) {
        // Setting failure_ turns a request after close() into a failed session, so failed() and
        // failure() report it too.
        failure_ = "the session with the tape server on " + host_ + " has ended";
        return -EIO;
    }
    // One deadline covers sending, the reply line and an error message, not one timeout for each.
    auto deadline = Clock::now() + timeout;
    RmtChannel::Io io = channel_->send(text.data(), text.size(), deadline);
    if (io == RmtChannel::Io::Ok && n > 0) io = channel_->send(data, n, deadline);
    if (io != RmtChannel::Io::Ok) return fail(io, timeout, "");
    return reply(deadline, timeout);
}

int RmtClient::open(const std::string& path, int flags, bool mayWait) {
    std::string text = flagsText(flags);
    if (text.empty() || path.find('\n') != std::string::npos) return -EINVAL;
    int64_t r =
        request(requestText('O', {path, text}), nullptr, 0, mayWait ? settings_.motionTimeout : settings_.replyTimeout);
    // Some servers answer with the descriptor they opened; any number is success.
    return r < 0 ? static_cast<int>(r) : 0;
}

int RmtClient::close() {
    int64_t r = request(requestText('C', {""}), nullptr, 0, settings_.motionTimeout);
    if (failed()) return -EIO;
    // Set even after an E reply: whatever the server said of the device, the session is over.
    closed_ = true;
    channel_->finish(true);
    return r < 0 ? static_cast<int>(r) : 0;
}

int64_t RmtClient::seek(int64_t offset, int whence) {
    if (whence < 0 || whence > 2) return -EINVAL;
    return request(requestText('L', {std::to_string(whence), std::to_string(offset)}), nullptr, 0,
                   settings_.replyTimeout);
}

ssize_t RmtClient::read(void* buffer, size_t n) {
    // Taken before the request, so reply and data together get one timeout.
    auto deadline = Clock::now() + settings_.replyTimeout;
    int64_t count = request(requestText('R', {std::to_string(n)}), nullptr, 0, settings_.replyTimeout);
    if (count < 0) return count;
    // Has to come before receive(), which would otherwise be told to write past the caller's
    // buffer.
    if (static_cast<uint64_t>(count) > n)
        return garbled("sent " + std::to_string(count) + " bytes for a read of " + std::to_string(n));
    if (RmtChannel::Io io = channel_->receive(buffer, static_cast<size_t>(count), deadline); io != RmtChannel::Io::Ok)
        return fail(io, settings_.replyTimeout, " in the middle of a record");
    return count;
}

ssize_t RmtClient::write(const void* data, size_t n) {
    if (n == 0) return 0;  // the server takes an empty write for a failure
    int64_t count = request(requestText('W', {std::to_string(n)}), data, n, settings_.replyTimeout);
    if (count > static_cast<int64_t>(n))
        return garbled("says it wrote " + std::to_string(count) + " bytes of " + std::to_string(n));
    return count;
}

int RmtClient::ioctl(short operation, int count) {
    int64_t r = request(requestText('I', {std::to_string(operation), std::to_string(count)}), nullptr, 0,
                        settings_.motionTimeout);
    return r < 0 ? static_cast<int>(r) : 0;
}

int RmtClient::status(struct mtget& out) {
    auto deadline = Clock::now() + settings_.replyTimeout;
    int64_t count = request(requestText('S', {""}), nullptr, 0, settings_.replyTimeout);
    if (count < 0) return static_cast<int>(count);
    if (count > static_cast<int64_t>(kStatusLimit))
        return static_cast<int>(garbled("sent a status of " + std::to_string(count) + " bytes"));
    uint8_t bytes[kStatusLimit];
    if (RmtChannel::Io io = channel_->receive(bytes, static_cast<size_t>(count), deadline); io != RmtChannel::Io::Ok)
        return static_cast<int>(fail(io, settings_.replyTimeout, " in the middle of a status"));
    const size_t n = static_cast<size_t>(count);
    if (n != 48 && n != 28)
        return static_cast<int>(
            garbled("sent a drive status of " + std::to_string(count) + " bytes, of a layout not known here"));
    if (!statusFrom(bytes, n, false, out) && !statusFrom(bytes, n, true, out))
        return static_cast<int>(garbled("sent a drive status of " + std::to_string(count) +
                                        " bytes that is no SCSI tape drive's in either byte order"));
    return 0;
}

}  // namespace kit::remote
