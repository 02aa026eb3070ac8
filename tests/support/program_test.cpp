// Starting programs for the tests: the words, working directory and
// streams arrive as asked, by posix_spawn and by fork alike; the end is
// told as a shell tells it; a start that fails says why; and a program
// left running is not left behind.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "tests/support/program.h"

namespace testsupport {
namespace {

// Runs real shell commands through run() and Process and checks what comes back. Tests of BothWays
// run twice, once by posix_spawn and once by fork, so that both paths are held to the same
// results; the later tests cover the size limit, the controlling terminal and the killing of a
// program left running. Scratch gives a test its own directory and deletes it with all its
// contents when the test ends.
struct Scratch {
    std::string path;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kovranex-program-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// After -c and the script, sh takes the next word as $0, here "script", so words a test adds to
// args start at $1.
Command shell(const std::string& script) {
    Command c;
    c.program = "sh";
    c.args = {"-c", script, "script"};
    return c;
}

// The same command started by posix_spawn, and by fork (a file size limit
// that changes nothing).
class BothWays : public ::testing::TestWithParam<bool> {
protected:
    Finished runBoth(Command c) {
        // The limit is 1 TiB, far above what these scripts write, but it differs from
        // RLIM_INFINITY, and that alone sends Process down the fork path.
        if (GetParam()) c.fileSizeLimit = rlim_t(1) << 40;
        return run(c);
    }
};

TEST_P(BothWays, GiveTheWordsDirectoryAndStreamsAsAsked) {
    Scratch dir;
    std::ofstream(dir.path + "/in") << "from a file\n";
    Command c = shell("echo \"$0|$1|$(pwd)\"; cat; echo to-err >&2; exit 3");
    c.args.push_back("two words");
    c.cwd = dir.path;
    c.in = Stream::readFrom(dir.path + "/in");
    Finished done = runBoth(c);
    ASSERT_TRUE(done.started) << done.failure;
    EXPECT_EQ(done.out, "script|two words|" + dir.path + "\nfrom a file\n");
    EXPECT_EQ(done.err, "to-err\n");
    EXPECT_EQ(done.exitCode(), 3);
    EXPECT_EQ(done.status(), 3);

    c = shell("echo one >&2");
    c.err = Stream::appendTo(dir.path + "/log");
    ASSERT_EQ(runBoth(c).status(), 0);
    // The second run must add to the log: truncation would leave a single "one".
    ASSERT_EQ(runBoth(c).status(), 0);
    std::ifstream log(dir.path + "/log");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), "one\none\n");
}

TEST_P(BothWays, TellAProgramKilledByASignalAsAShellDoes) {
    Finished done = runBoth(shell("kill -TERM $$"));
    ASSERT_TRUE(done.started) << done.failure;
    EXPECT_FALSE(done.exited());
    EXPECT_EQ(done.exitCode(), -1);
    EXPECT_EQ(done.status(), 128 + SIGTERM);
}

TEST_P(BothWays, SayWhyAStartFailed) {
    // The first case fails in the PATH search, before any child exists. The other two fail in exec
    // and in the change of directory; only the start of the message is compared, because the fork
    // path adds the name of the failed step.
    const struct {
        const char* program;
        const char* cwd;
        const char* said;
    } failures[] = {
        {"no-such-program-here", "", "no-such-program-here is not on PATH"},
        {"/no/such/program", "", "cannot start /no/such/program"},
        {"sh", "/no/such/directory", "cannot start sh"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.program);
        Command c;
        c.program = f.program;
        c.cwd = f.cwd;
        Finished done = runBoth(c);
        EXPECT_FALSE(done.started);
        EXPECT_EQ(done.status(), -1);
        EXPECT_NE(done.failure.find(f.said), std::string::npos) << done.failure;
    }
}

INSTANTIATE_TEST_SUITE_P(Start, BothWays, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "ByFork" : "ByPosixSpawn"); });

TEST(Program, AFileSizeLimitHoldsInTheProgram) {
    Scratch dir;
    // Ignoring XFSZ, which head inherits, turns the write past the limit into an error instead of
    // a fatal signal. Of the 5000 bytes the first 1000 fit, and wc reports that.
    Command c = shell("trap '' XFSZ; head -c 5000 /dev/zero > big; wc -c < big");
    c.cwd = dir.path;
    c.fileSizeLimit = 1000;
    Finished done = run(c);
    ASSERT_TRUE(done.started) << done.failure;
    EXPECT_EQ(done.out, "1000\n");
}

TEST(Program, ATerminalBecomesTheProgramsControllingTerminalAndItsStreams) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    UniqueFd masterEnd(master), slaveEnd(slave);
    Command c = shell("[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && exec 3</dev/tty && echo controlled");
    c.terminal = slave;
    Process p(c);
    ASSERT_TRUE(p.started()) << p.failure();
    // This process must drop its slave end, or the read on the master would keep waiting after the
    // program has exited.
    slaveEnd.reset();
    std::string seen;
    char bytes[256];
    for (ssize_t n; (n = read(master, bytes, sizeof bytes)) > 0;) seen.append(bytes, static_cast<size_t>(n));
    EXPECT_EQ(p.wait().exitCode(), 0) << seen;
    // The terminal's output processing turns the newline of echo into "\r\n".
    EXPECT_EQ(seen, "controlled\r\n");
}

TEST(Program, AProgramStillRunningWhenItsProcessGoesIsKilledAndReaped) {
    pid_t pid = -1;
    {
        Process p(shell("sleep 60"));
        ASSERT_TRUE(p.started()) << p.failure();
        pid = p.pid();
        // The sleep is far longer than the test, so the program is still running here and its end
        // must come from the destructor.
        EXPECT_FALSE(p.ended());
    }
    // Reaped: no such process any more, not even a zombie.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace testsupport
