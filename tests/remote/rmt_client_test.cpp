// The protocol client: every request against the real rmt server, and
// against the double every way a server or its connection can fail, each
// a clear error naming the host within a bounded wait.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/kit/st_double.h"
#include "tests/remote/remote_fixture.h"

using namespace remotetest;
using kit::remote::RmtClient;

namespace {

// Walks one session through a plain file on the real server: create, write, seek, read, then
// errors, then close. The steps build on each other, since the later opens expect the file made by
// the first.
TEST(RmtClient, CarriesFileRequestsToTheRealServer) {
    kittest::TempDir dir;
    std::string log = dir / "rsh.log";
    // The variable is set only while the session starts, so that the shell started there inherits
    // it and later tests do not. The log is read at the end of the test.
    setenv("RSH_STANDIN_LOG", log.c_str(), 1);
    auto s = realSession("me");
    unsetenv("RSH_STANDIN_LOG");
    ASSERT_TRUE(s);
    std::string file = dir / "f";
    EXPECT_EQ(s->open(file, O_RDWR | O_CREAT | O_EXCL), 0) << s->failure();
    EXPECT_EQ(s->write("hello", 5), 5);
    EXPECT_EQ(s->seek(0, SEEK_END), 5);
    EXPECT_EQ(s->seek(1, SEEK_SET), 1);
    char buffer[16] = {};
    // Five bytes were written and the offset is 1, so a read of 16 returns the 4 that remain; the
    // next read returns 0 for end of file.
    EXPECT_EQ(s->read(buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "ello");
    EXPECT_EQ(s->read(buffer, sizeof buffer), 0);

    // Errors come back as the host's errno with its words.
    EXPECT_EQ(s->open(file, O_RDWR | O_CREAT | O_EXCL), -EEXIST);
    // Requests return a negated errno, with the server's own text kept apart in serverMessage().
    EXPECT_EQ(s->open(dir / "none", O_RDONLY), -ENOENT);
    EXPECT_EQ(s->serverMessage(), "No such file or directory");
    EXPECT_EQ(s->open(file, O_RDONLY | O_NONBLOCK), 0);
    struct mtget st {};
    // A regular file knows no tape operations, so the host answers ENOTTY. That is an ordinary
    // error reply and the session goes on, as failed() confirms.
    EXPECT_EQ(s->status(st), -ENOTTY);
    EXPECT_EQ(s->ioctl(MTREW, 1), -ENOTTY);
    EXPECT_FALSE(s->failed());

    // The server ends its session at close.
    EXPECT_EQ(s->close(), 0);
    EXPECT_EQ(s->seek(0, SEEK_SET), -EIO);
    EXPECT_NE(s->failure().find("session with the tape server on backup has ended"), std::string::npos);
    // These are the words the shell was started with: the user after -l, then the host, then the
    // server's command.
    EXPECT_EQ(kittest::readFile(log), "-l me backup /etc/rmt\n");
}

TEST(RmtClient, TheRemoteShellIgnoresTheKeyboardsInterruptAndQuit) {
    kittest::TempDir dir;
    std::string script = dir / "rsh";
    std::string seen = dir / "seen";
    // The script stands in for the remote shell. It records which signals it was started with as
    // ignored, drops the host argument with shift, and becomes the server command. An ignored
    // signal stays ignored across exec, so grep sees what the client set.
    std::string text = "#!/bin/sh\ngrep SigIgn /proc/self/status > '" + seen + "'\nshift\nexec \"$@\"\n";
    kittest::writeFile(script, kittest::Bytes(text.begin(), text.end()));
    chmod(script.c_str(), 0755);
    auto settings = quickSettings();
    settings.shell = {script};
    auto s = realSession("", settings);
    ASSERT_TRUE(s);
    // A successful open means the server has answered, and the script execs the server only after
    // grep has finished. The file is therefore complete before it is read below.
    EXPECT_EQ(s->open(dir / "seen", O_RDONLY), 0) << s->failure();
    // The line starts with "SigIgn:", seven characters, followed by a hexadecimal mask in which
    // signal n is bit n-1. SIGINT is 2, so its bit is 0x2; SIGQUIT is 3, so its bit is 0x4.
    unsigned long long ignored = std::stoull(kittest::readFile(seen).substr(7), nullptr, 16);
    EXPECT_TRUE(ignored & (1ull << (SIGINT - 1)));
    EXPECT_TRUE(ignored & (1ull << (SIGQUIT - 1)));
    // This process keeps its own.
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(RmtClient, FlagsTravelAsANumberAndTheirNames) {
    EXPECT_EQ(RmtClient::flagsText(O_RDONLY), "0 O_RDONLY");
    EXPECT_EQ(RmtClient::flagsText(O_RDWR | O_NONBLOCK), std::to_string(O_RDWR | O_NONBLOCK) + " O_RDWR|O_NONBLOCK");
    EXPECT_EQ(RmtClient::flagsText(O_WRONLY | O_CREAT | O_APPEND),
              std::to_string(O_WRONLY | O_CREAT | O_APPEND) + " O_WRONLY|O_CREAT|O_APPEND");
    // O_CLOEXEC concerns only the local process and is left out of both the number and the names.
    // An unknown flag instead makes the whole text empty, so it is not dropped silently.
    EXPECT_EQ(RmtClient::flagsText(O_RDWR | O_CLOEXEC), std::to_string(O_RDWR) + " O_RDWR");
    EXPECT_EQ(RmtClient::flagsText(O_RDWR | O_NOFOLLOW), "");  // not one the client names
}

TEST(RmtClient, RemoteShellThatCannotStartOrReachTheHost) {
    auto settings = quickSettings();
    settings.shell = {"/nonexistent/rsh"};
    std::unique_ptr<RmtClient> client;
    std::string why;
    // Unlike the requests, connect returns a positive errno, and puts its message in the last
    // argument.
    EXPECT_EQ(RmtClient::connect({"", "backup", ""}, settings, client, why), ENOENT);
    EXPECT_NE(why.find("cannot start the remote shell /nonexistent/rsh for backup"), std::string::npos) << why;

    settings.shell = {"false"};
    // "false" does start, so connect succeeds; that nothing answers shows only at the first
    // request, whose failure text includes the shell's exit status.
    ASSERT_EQ(RmtClient::connect({"", "backup", ""}, settings, client, why), 0);
    EXPECT_EQ(client->open("/srv/t.tap", O_RDONLY), -EIO);
    EXPECT_EQ(client->failure(), "cannot reach the tape server on backup (false: exit status 1)");
}

// One way for the server to fail: the letter of the request it happens on, the fault, and the
// beginning of the failure text expected.
struct Misbehaviour {
    const char* name;
    char command;
    Fault fault;
    const char* message;
};

// A motion may take longer than other requests, hence 2 seconds for 'I' against 1 second for the
// rest. A connection cut inside a record's data has its own message, distinct from one cut inside
// a reply.
const Misbehaviour kMisbehaviours[] = {
    {"GarbageReply", 'O', Fault::Garbage, "the tape server on backup sent a reply that is not rmt's: \"Xyzzy\""},
    {"MoreThanAskedFor", 'R', Fault::TooLong, "the tape server on backup sent 11 bytes for a read of 10"},
    {"RecordCutShort", 'R', Fault::CutShort, "lost the connection to backup in the middle of a record"},
    {"ReplyCutShort", 'W', Fault::CutShort, "lost the connection to backup"},
    {"HangUpOnAWrite", 'W', Fault::HangUp, "lost the connection to backup"},
    {"SilentOnARead", 'R', Fault::Silent, "no answer from the tape server on backup within 1 second"},
    {"SilentOnAMotion", 'I', Fault::Silent, "no answer from the tape server on backup within 2 seconds"},
    {"SilentOnAStatus", 'S', Fault::Silent, "no answer from the tape server on backup within 1 second"},
    {"StallInARecord", 'R', Fault::Stall, "no answer from the tape server on backup within 1 second"},
    {"StallInAReply", 'O', Fault::Stall, "no answer from the tape server on backup within 1 second"},
    // rmt's fatal reply: the server gives the session up.
    {"FatalReply", 'I', Fault::Fatal, "the tape server on backup ended the session: Input/output error"},
};

// Found by GoogleTest through argument lookup, so a failing case is printed by its name and not as
// raw bytes.
void PrintTo(const Misbehaviour& m, std::ostream* out) { *out << m.name; }

class RmtClientFaults : public ::testing::TestWithParam<Misbehaviour> {};

// Opens the drive and makes one request of the kind that misbehaves.
int64_t requestOfKind(RmtClient& s, char command) {
    char buffer[10];
    struct mtget st {};
    if (command == 'O') return s.open("/dev/nst0", O_RDWR);
    // Every request but the open itself needs an open drive first. If this open fails, its error
    // is returned and the wanted request is never sent.
    if (int r = s.open("/dev/nst0", O_RDWR); r < 0) return r;
    switch (command) {
    case 'R': return s.read(buffer, sizeof buffer);
    case 'W': return s.write("0123456789", 10);
    case 'S': return s.status(st);
    default: return s.ioctl(MTFSF, 1);
    }
}

TEST_P(RmtClientFaults, EndTheSessionWithAnErrorNamingTheHost) {
    kittest::StDouble drive;
    drive.addRecords(10);
    RmtServerDouble server(drive);
    server.failAt(GetParam().command, 1, GetParam().fault);
    auto s = sessionWith(server);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(requestOfKind(*s, GetParam().command), -EIO);
    // The longest wait named in the table is 2 seconds, so this bound leaves room for a slow
    // machine yet still catches a client that hangs.
    EXPECT_LT(elapsedMs(start), 4000);
    EXPECT_TRUE(s->failed());
    EXPECT_EQ(s->failure().substr(0, std::string(GetParam().message).size()), GetParam().message) << s->failure();
    // Nothing more is asked of a session that failed.
    size_t asked = server.requests().size();
    EXPECT_EQ(s->seek(0, SEEK_SET), -EIO);
    EXPECT_EQ(server.requests().size(), asked);
}

INSTANTIATE_TEST_SUITE_P(Server, RmtClientFaults, ::testing::ValuesIn(kMisbehaviours),
                         [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the faults above: a refused request returns its errno, but the session stays
// usable and the rewind after it succeeds.
TEST(RmtClient, AnErrorReplyFailsOnlyItsRequest) {
    kittest::StDouble drive;
    RmtServerDouble server(drive);
    server.failAt('I', 1, Fault::Refuse, EIO);
    auto s = sessionWith(server);
    ASSERT_EQ(s->open("/dev/nst0", O_RDWR | O_NONBLOCK), 0);
    EXPECT_EQ(s->ioctl(MTFSF, 1), -EIO);
    EXPECT_EQ(s->serverMessage(), "Input/output error");
    EXPECT_FALSE(s->failed());
    EXPECT_EQ(s->ioctl(MTREW, 1), 0);
    // The double records each request as its letter and arguments, so this also fixes the text
    // sent: for an ioctl, "I", the operation number, a blank and the count.
    std::vector<std::string> expected = {"O/dev/nst0 " + RmtClient::flagsText(O_RDWR | O_NONBLOCK),
                                         "I" + std::to_string(MTFSF) + " 1", "I" + std::to_string(MTREW) + " 1"};
    EXPECT_EQ(server.requests(), expected);
}

// A host's status is its own struct mtget: read in the host's byte order,
// from a 64-bit host or a 32-bit one, by the drive type only one order
// makes a SCSI tape's.
TEST(RmtClient, ReadsTheStatusAsTheHostLaysItOut) {
    for (StatusLayout layout :
         {StatusLayout::Here, StatusLayout::BigEndian64, StatusLayout::LittleEndian32, StatusLayout::BigEndian32}) {
        SCOPED_TRACE(static_cast<int>(layout));
        kittest::StDouble drive;
        drive.addRecords(10, 3);
        drive.addMarks();
        drive.addRecords(20, 2);
        RmtServerDouble server(drive);
        server.sendStatusAs(layout);
        auto s = sessionWith(server);
        ASSERT_EQ(s->open("/dev/nst0", O_RDWR), 0);
        // The block size is set and the tape moved so that the fields read back have values that
        // show a wrong byte order: 512 swapped in 32 bits would read as 131072, and 1 as 16777216.
        ASSERT_EQ(s->ioctl(MTSETBLK, 512), 0);
        ASSERT_EQ(s->ioctl(MTFSF, 1), 0);
        ASSERT_EQ(s->ioctl(MTFSR, 1), 0);
        struct mtget st {};
        ASSERT_EQ(s->status(st), 0) << s->failure();
        EXPECT_EQ(st.mt_type, MT_ISSCSI2);
        EXPECT_EQ(st.mt_fileno, 1);
        EXPECT_EQ(st.mt_blkno, 1);
        // mt_dsreg packs the block size together with the density, so it has to be masked and
        // shifted out.
        EXPECT_EQ((st.mt_dsreg & MT_ST_BLKSIZE_MASK) >> MT_ST_BLKSIZE_SHIFT, 512);
        EXPECT_TRUE(GMT_ONLINE(st.mt_gstat));
        // Spacing one record past the mark leaves the tape inside a file, neither at its beginning
        // nor just behind a mark.
        EXPECT_FALSE(GMT_BOT(st.mt_gstat) || GMT_EOF(st.mt_gstat) || GMT_DR_OPEN(st.mt_gstat));
    }
    // In neither order a SCSI tape's: refused, the session ended.
    kittest::StDouble drive;
    RmtServerDouble server(drive);
    server.sendStatusAs(StatusLayout::NoScsiTape);
    auto s = sessionWith(server);
    ASSERT_EQ(s->open("/dev/nst0", O_RDWR), 0);
    struct mtget st {};
    // The 48 bytes in the message are a 64-bit struct mtget: five longs of 8 bytes and two ints of
    // 4. The size fits, so it is the drive type that gets it refused.
    EXPECT_EQ(s->status(st), -EIO);
    EXPECT_EQ(s->failure(),
              "the tape server on backup sent a drive status of 48 bytes that is no SCSI tape drive's in either byte "
              "order");
}

// Blanks before a reply's letter are taken, as rmt's own client takes them.
TEST(RmtClient, TakesBlanksBeforeTheReplysLetter) {
    kittest::StDouble drive;
    drive.addRecords(10);
    // The tape holds a single mark: the first MTFSF passes it, and the second finds none and runs
    // into the end of data.
    drive.addMarks();
    RmtServerDouble server(drive);
    server.failAt('I', 0, Fault::Blanks);
    auto s = sessionWith(server);
    ASSERT_EQ(s->open("/dev/nst0", O_RDWR), 0);
    EXPECT_EQ(s->ioctl(MTFSF, 1), 0) << s->failure();
    EXPECT_EQ(s->ioctl(MTFSF, 1), -EIO);  // the end of data, an E reply
    EXPECT_EQ(s->serverMessage(), "Input/output error");
    EXPECT_FALSE(s->failed());
}

// A server's words are shown to the user: a hostile one's cannot steer
// the terminal.
TEST(RmtClient, AServersErrorMessageIsKeptPrintable) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // An error reply is "E", the errno and a newline, then a line of text; 5 is EIO. The text
    // holds a terminal title sequence and the one-byte control 0x9B. The literal is split because
    // "\x9b31" would be read as one longer hex escape.
    const std::string reply =
        "E5\n\x1b]0;TITLE\x07 \x9b"
        "31mred\n";
    // The reply is put into the socket before the client asks, so the test needs no server thread;
    // the client finds its answer already waiting.
    ASSERT_EQ(write(ends[1], reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    RmtClient s(std::make_unique<kit::remote::RmtChannel>(ends[0], -1), "backup", quickSettings());
    EXPECT_EQ(s.open("/x", O_RDONLY), -EIO);
    EXPECT_FALSE(s.failed());
    // Each control byte becomes a visible \xHH and the printable characters stay as they were. The
    // closing newline only ends the message and is not part of it.
    EXPECT_EQ(s.serverMessage(), "\\x1B]0;TITLE\\x07 \\x9B31mred");
    close(ends[1]);
}

}  // namespace
