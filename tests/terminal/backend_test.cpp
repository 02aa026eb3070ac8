// The terminal backend on a pseudo-terminal, through a small driver
// program: children and the cursor, keys as decoded, Ctrl-Z, signals and a
// crash.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include "tests/terminal/pty_session.h"
#include "tests/terminal/terminal_fixture.h"

namespace {

struct Driver : testing::Test {
    TempHome temp;
    std::string marker = temp.dir + "/terminated";
    std::unique_ptr<PtySession> start(const std::string& mode) {
        return std::make_unique<PtySession>(DRIVER_BINARY, std::vector<std::string>{mode, marker}, temp.environment(),
                                            temp.home);
    }
};

TEST_F(Driver, ChildrenWriteBelowEachOtherInTheUsersModes) {
    auto pty = start("children");
    ASSERT_TRUE(pty->waitForText(24, 0, "Press a key to continue")) << pty->report("the pause");
    // The first child sees the terminal in the mode it was found in; the
    // message written between the two children does not move the cursor,
    // so the second child's line comes right below the first one's.
    EXPECT_EQ(pty->text(0, 0, 12), "FIRST CHILD ") << pty->report("FIRST CHILD on row 0");
    EXPECT_EQ(pty->text(1, 0, 13), "SECOND CHILD ") << pty->report("SECOND CHILD on row 1");
    EXPECT_EQ(pty->text(23, 0, 24), "NOTICE BETWEEN CHILDREN ");
    EXPECT_EQ(pty->cursorRow(), 24);
    EXPECT_EQ(pty->cursorCol(), 25);
    pty->send(" ");
    ASSERT_TRUE(pty->waitForExit());
    EXPECT_EQ(modeDifferences(pty->startModes(), pty->modes()), "");
}

TEST_F(Driver, EachSequenceIsOneKeyAndEscapeAloneIsEscape) {
    const struct {
        const char* bytes;
        const char* key;
    } cases[] = {
        {"\033OP", "0 59"},    {"\033[A", "224 72"},  {"\033OB", "224 80"}, {"\033[H", "224 71"}, {"\033[24~", "0 134"},
        {"\033[3~", "224 83"}, {"\033[6~", "224 81"}, {"\033[1;5A", "0 0"}, {"a", "97 0"},        {"\r", "13 0"},
        {"\177", "127 0"},     {"\b", "8 0"},         {"\033", "27 0"},
    };
    auto pty = start("keys");
    ASSERT_TRUE(pty->waitForText(0, 0, "KEYS")) << pty->report("KEYS");
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        pty->send(c.bytes);
        std::string count = "count " + std::to_string(n) + " ";
        ASSERT_TRUE(pty->waitForText(24, 0, count)) << pty->report(count);
        EXPECT_EQ(pty->text(n, 0, 8), (std::string(c.key) + "        ").substr(0, 8))
            << pty->report(std::string(c.key) + " on row " + std::to_string(n));
    }
    pty->send("q");
    ASSERT_TRUE(pty->waitForExit());
    EXPECT_EQ(pty->bells(), 0);
}

TEST_F(Driver, CtrlZGivesTheTerminalBackAndDrawsAgain) {
    auto pty = start("keys");
    ASSERT_TRUE(pty->waitForText(0, 0, "KEYS")) << pty->report("KEYS");
    const size_t before = pty->output().size();
    // The driver leads its own session, so the stop itself is discarded by
    // the system; what is left to see is the way out and back in.
    pty->send("\032");
    ASSERT_TRUE(pty->waitFor([&] { return pty->output().find("KEYS", before) != std::string::npos; }))
        << pty->report("KEYS drawn again");
    EXPECT_NE(pty->output().find("\r\n", before), std::string::npos) << "the cursor left on a new line";
    pty->send("a");
    ASSERT_TRUE(pty->waitForText(24, 0, "count 1 ")) << pty->report("count 1");
    EXPECT_EQ(pty->text(1, 0, 5), "97 0 ");
    EXPECT_NE(modeDifferences(pty->startModes(), pty->modes()), "") << "raw again";
    pty->send("q");
    ASSERT_TRUE(pty->waitForExit());
    EXPECT_EQ(modeDifferences(pty->startModes(), pty->modes()), "");
}

TEST_F(Driver, TerminationSignalCallsTheHookAndGivesTheTerminalBack) {
    for (int signal : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        auto pty = start("wait");
        ASSERT_TRUE(pty->waitForText(2, 8, "WAITING")) << pty->report("WAITING");
        ASSERT_NE(modeDifferences(pty->startModes(), pty->modes()), "");
        kill(pty->pid(), signal);
        ASSERT_TRUE(pty->waitForExit());
        ASSERT_TRUE(WIFEXITED(pty->exitStatus()));
        EXPECT_EQ(WEXITSTATUS(pty->exitStatus()), 128 + signal);
        EXPECT_EQ(temp.read(marker), std::to_string(signal) + "\n");
        EXPECT_EQ(modeDifferences(pty->startModes(), pty->modes()), "");
    }
}

TEST_F(Driver, FatalSignalGivesTheTerminalBackFirst) {
    auto pty = start("crash");
    ASSERT_TRUE(pty->waitForText(24, 0, "Press a key to continue")) << pty->report("the pause");
    pty->send(" ");  // the driver aborts
    ASSERT_TRUE(pty->waitForExit());
    EXPECT_TRUE(WIFSIGNALED(pty->exitStatus()));
    EXPECT_EQ(modeDifferences(pty->startModes(), pty->modes()), "");

    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGQUIT}) {
        SCOPED_TRACE(signal);
        pty = start("wait");
        ASSERT_TRUE(pty->waitForText(2, 8, "WAITING")) << pty->report("WAITING");
        kill(pty->pid(), signal);
        ASSERT_TRUE(pty->waitForExit());
        EXPECT_FALSE(WIFEXITED(pty->exitStatus()) && WEXITSTATUS(pty->exitStatus()) == 0);
        EXPECT_EQ(modeDifferences(pty->startModes(), pty->modes()), "");
    }
}

}  // namespace
