// The real program on a pseudo-terminal: the screens a user sees, keys,
// line editing, children's output kept until the pause, and the terminal
// given back at the end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "tests/support/program.h"
#include "tests/terminal/pty_session.h"
#include "tests/terminal/terminal_fixture.h"

namespace {

// Drives the program with typed keys and signals and checks the emulated screen, the exit status
// and the files it leaves. The program runs at its own pace, so a test waits for a text or the
// cursor before it compares; the wait also feeds the emulator. Rows and columns count from 0, so
// row 24 is the last of 25. A new session replaces the one before it in the fixture, which lets a
// loop try several signals or terminal types within one test.
const struct {
    int row, col;
    const char* text;
} mainMenuTexts[] = {
    {0, 3, "KOVRANEX           "},
    {2, 8, "Main Menu"},
    {4, 4, "1 - Configure KOVRANEX"},
    {5, 4, "2 - Set KOVRANEX Mode to GENERATE .CMD FILE"},
    {6, 4, "3 - Create a Tape Archive"},
    {7, 4, "4 - List the Table of Contents of a Tape Archive"},
    {8, 4, "5 - Compare files in a Tape Archive"},
    {9, 4, "6 - Extract from a Tape Archive--Random (QFA)"},
    {10, 4, "7 - Extract from a Tape Archive--Sequential"},
    {11, 4, "8 - TAPE Utility Functions"},
    {14, 8, "Enter your choice (1,2,3,4,5,6,7,8,0=Exit Program):"},
};

struct Program : testing::Test {
    TempHome temp;
    // Declared after temp, so it is destroyed first: the session goes before the temporary home
    // its program works in.
    std::unique_ptr<PtySession> pty;

    // Writes the settings afresh before each start. The signal loops count on it: SIGHUP may leave
    // a block size of 1024 in the file, and the later SIGUSR1 case expects 512 again.
    void start() {
        temp.writeConfig();
        pty = std::make_unique<PtySession>(KOVRANEX_BINARY, std::vector<std::string>{temp.config}, temp.environment(),
                                           temp.home);
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller's next
    // line still runs. The report is built only on failure.
    void wait(int row, int col, const std::string& text) {
        ASSERT_TRUE(pty->waitForText(row, col, text))
            << pty->report("\"" + text + "\" at row " + std::to_string(row) + ", column " + std::to_string(col));
    }
    void waitCursor(int row, int col) {
        ASSERT_TRUE(pty->waitFor([&] { return pty->cursorRow() == row && pty->cursorCol() == col; }))
            << pty->report("the cursor at row " + std::to_string(row) + ", column " + std::to_string(col));
    }
    void toMainMenu() {
        start();
        wait(24, 0, "Press a key to continue");
        pty->send(" ");
        wait(14, 8, "Enter your choice (");
        // The prompt fills columns 8 to 58 (51 characters) and two blanks follow, which puts the
        // cursor at 61.
        waitCursor(14, 61);
    }
    // Compares each entry over its own length, so trailing blanks in the table count too. It fits
    // only the state where choice 2 offers GENERATE; after a script is named, row 5 reads
    // otherwise.
    void expectMainMenu() {
        for (const auto& t : mainMenuTexts)
            EXPECT_EQ(pty->text(t.row, t.col, static_cast<int>(strlen(t.text))), t.text)
                << pty->report(std::string(t.text) + " at row " + std::to_string(t.row));
        // Row 16 holds the script name prompt, so a blank row shows that the prompt was wiped.
        EXPECT_EQ(pty->row(16), std::string(80, ' ')) << pty->report("row 16 empty");
    }
    void expectGivenBack() {
        EXPECT_EQ(modeDifferences(pty->startModes(), pty->modes()), "");
        termios now = pty->modes();
        // Equality alone would also pass if the terminal had been without echo or line mode from
        // the start, so both flags are checked on their own as well.
        EXPECT_TRUE(now.c_lflag & ECHO);
        EXPECT_TRUE(now.c_lflag & ICANON);
    }
};

TEST_F(Program, StartUpOutputStaysUntilThePauseThenTheMainMenu) {
    start();
    wait(24, 0, "Press a key to continue");
    EXPECT_EQ(pty->text(0, 0, 17), "TAR.EXE +version ") << pty->report("the version line");
    EXPECT_EQ(pty->text(1, 0, 13), "TAPE LOAD ok ") << pty->report("the LOAD line");
    EXPECT_EQ(pty->text(2, 0, 12), "TAPE INQ ok ") << pty->report("the INQ line");
    waitCursor(24, 25);
    pty->send(" ");
    wait(14, 8, "Enter your choice (");
    waitCursor(14, 61);
    expectMainMenu();
    // The title starts at column 3, so these three columns would still show TAR of the version
    // line if the start-up output had not been wiped.
    EXPECT_EQ(pty->text(0, 0, 3), "   ");
    EXPECT_EQ(pty->text(0, 67, 8), "Vers 1.0");
}

TEST_F(Program, FunctionAndCursorKeysSoundOneErrorToneEach) {
    toMainMenu();
    const struct {
        const char* name;
        const char* bytes;
    } keys[] = {
        {"F1", "\033OP"},   {"F5", "\033[15~"},    {"F12", "\033[24~"},      {"Up", "\033[A"},
        {"Left", "\033OD"}, {"Delete", "\033[3~"}, {"Ctrl-Up", "\033[1;5A"},
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        const int before = pty->bells();
        // An escape sequence split into single keys could do more than ring once: the 1 and 5
        // inside F5's could be taken as menu choices.
        pty->send(key.bytes);
        // Key 2 comes after the one under test: once its prompt shows, the
        // key before it has been taken whole.
        pty->send("2");
        wait(16, 0, "Enter name of .CMD file:");
        EXPECT_EQ(pty->bells(), before + 1) << pty->report("one bell for " + std::string(key.name));
        pty->send("\r");
        ASSERT_TRUE(pty->waitFor([&] { return pty->row(16) == std::string(80, ' '); }))
            << pty->report("the prompt gone");
        waitCursor(14, 61);
        expectMainMenu();
    }
}

TEST_F(Program, LineEditingNamesTheScript) {
    toMainMenu();
    pty->send("2");
    wait(16, 0, "Enter name of .CMD file:");
    waitCursor(16, 26);
    pty->send("NIGHTLXX");
    wait(16, 26, "NIGHTLXX");
    waitCursor(16, 34);
    pty->send("\177\b");  // both Backspace codes
    wait(16, 26, "NIGHTL  ");
    waitCursor(16, 32);
    pty->send("Y.CMD\r");
    // EXECUTE PROGRAM is three characters shorter than GENERATE .CMD FILE, so the three blanks
    // prove the old label's end was overwritten.
    wait(5, 4, "2 - Set KOVRANEX Mode to EXECUTE PROGRAM   ");
    EXPECT_EQ(temp.read(temp.home + "/NIGHTLY.CMD").substr(0, 10), "ECHO OFF\r\n");
    EXPECT_NE(access((temp.home + "/NIGHTLXX.CMD").c_str(), F_OK), 0);
}

TEST_F(Program, ExitGivesTheTerminalBack) {
    toMainMenu();
    pty->send("0");
    wait(0, 0, "UNLOAD Tape?");
    waitCursor(0, 14);
    pty->send("N");
    ASSERT_TRUE(pty->waitForExit()) << pty->report("the end of the program");
    ASSERT_TRUE(WIFEXITED(pty->exitStatus()));
    EXPECT_EQ(WEXITSTATUS(pty->exitStatus()), 0);
    expectGivenBack();
}

TEST_F(Program, UnloadOutputStaysUntilThePause) {
    toMainMenu();
    pty->send("0");
    wait(0, 0, "UNLOAD Tape?");
    pty->send("y");
    wait(24, 0, "Press a key to continue");
    EXPECT_EQ(pty->text(0, 0, 15), "TAPE UNLOAD ok ") << pty->report("the UNLOAD line");
    pty->send(" ");
    ASSERT_TRUE(pty->waitForExit()) << pty->report("the end of the program");
    expectGivenBack();
}

TEST_F(Program, TerminationSignalsGiveTheTerminalBack) {
    const struct {
        const char* name;
        int signal;
        const char* keys;  // sent instead of a kill when set
    } ways[] = {{"SIGTERM", SIGTERM, nullptr}, {"SIGHUP", SIGHUP, nullptr}, {"Ctrl-C", SIGINT, "\003"}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        toMainMenu();
        if (way.keys)
            pty->send(way.keys);
        else
            kill(pty->pid(), way.signal);
        ASSERT_TRUE(pty->waitForExit()) << pty->report("the end of the program");
        // The program must exit by itself rather than die of the signal; the status still tells
        // which one came, for example 128 + 15 = 143 for SIGTERM.
        ASSERT_TRUE(WIFEXITED(pty->exitStatus()));
        EXPECT_EQ(WEXITSTATUS(pty->exitStatus()), 128 + way.signal);
        expectGivenBack();
    }
}

// What each signal does, in a menu with a change not yet saved and while a
// child runs with one: the terminal always comes back as it was, a signal
// that asks the program to stop saves the change first, the others end it
// without, SIGXFSZ is ignored, and no temporary file of a save is left.
enum class Outcome { savesAndEnds, endsUnsaved, runsOn };

struct SignalCase {
    const char* name;
    int signal;
    Outcome inMenu;
    Outcome whileChildRuns;  // SIGINT and SIGQUIT are the child's then
};

const SignalCase signalCases[] = {
    {"SIGHUP", SIGHUP, Outcome::savesAndEnds, Outcome::savesAndEnds},
    {"SIGINT", SIGINT, Outcome::savesAndEnds, Outcome::runsOn},
    {"SIGQUIT", SIGQUIT, Outcome::savesAndEnds, Outcome::runsOn},
    {"SIGTERM", SIGTERM, Outcome::savesAndEnds, Outcome::savesAndEnds},
    {"SIGXCPU", SIGXCPU, Outcome::savesAndEnds, Outcome::savesAndEnds},
    {"SIGUSR1", SIGUSR1, Outcome::endsUnsaved, Outcome::endsUnsaved},
    {"SIGUSR2", SIGUSR2, Outcome::endsUnsaved, Outcome::endsUnsaved},
    {"SIGPIPE", SIGPIPE, Outcome::endsUnsaved, Outcome::endsUnsaved},
    {"SIGALRM", SIGALRM, Outcome::endsUnsaved, Outcome::endsUnsaved},
    {"SIGVTALRM", SIGVTALRM, Outcome::endsUnsaved, Outcome::endsUnsaved},
    {"SIGPROF", SIGPROF, Outcome::endsUnsaved, Outcome::endsUnsaved},
    {"SIGXFSZ", SIGXFSZ, Outcome::runsOn, Outcome::runsOn},
};

// stored() cuts the text at the first zero byte, so an empty result means that the field begins
// with one or that the file ends there.
struct Signals : Program {
    // The settings file's field at offset as a text.
    std::string stored(size_t offset) const { return temp.read(temp.config).substr(offset).c_str(); }
    // Looks only at the top level of temp.dir. The prefix ends in a dot, so a file named just
    // KOVRANEX.CFG does not count as left over.
    bool temporaryLeft() const {
        for (const auto& entry : std::filesystem::directory_iterator(temp.dir))
            if (entry.path().filename().string().rfind("KOVRANEX.CFG.", 0) == 0) return true;
        return false;
    }
    void expectEnd(Outcome outcome, int signal) {
        if (outcome == Outcome::runsOn) {
            // A program that runs on makes this wait use up its 300 ms; the terminal is still in
            // use then, so the checks below are skipped.
            ASSERT_FALSE(pty->waitForExit(300)) << pty->report("still running");
            return;
        }
        ASSERT_TRUE(pty->waitForExit()) << pty->report("the end of the program");
        ASSERT_TRUE(WIFEXITED(pty->exitStatus()));
        EXPECT_EQ(WEXITSTATUS(pty->exitStatus()), 128 + signal);
        expectGivenBack();
        EXPECT_FALSE(temporaryLeft());
    }
};

TEST_F(Signals, InAMenu) {
    for (const auto& c : signalCases) {
        SCOPED_TRACE(c.name);
        toMainMenu();
        pty->send("14");  // Configure, tape format
        wait(2, 8, "Configure Tape Format");
        pty->send("3y");  // compress: a change kept in memory
        wait(6, 48, "YES");
        kill(pty->pid(), c.signal);
        expectEnd(c.inMenu, c.signal);
        EXPECT_EQ(stored(90), c.inMenu == Outcome::savesAndEnds ? "-z" : "");
        if (c.inMenu == Outcome::runsOn) {
            // The zeros leave the tape format menu, the Configure menu and the main menu in turn,
            // and n declines the unload.
            pty->send("000n");  // the Configure menu saves on leaving
            ASSERT_TRUE(pty->waitForExit()) << pty->report("the end of the program");
            EXPECT_EQ(WEXITSTATUS(pty->exitStatus()), 0);
            EXPECT_EQ(stored(90), "-z");
            expectGivenBack();
        }
    }
}

TEST_F(Signals, WhileAChildRuns) {
    for (const auto& c : signalCases) {
        SCOPED_TRACE(c.name);
        toMainMenu();
        pty->send("14");
        wait(2, 8, "Configure Tape Format");
        pty->send("12");  // block size 1024: TAPE.EXE BLOCKSIZE runs with the change unsaved
        // The child's own text shows it is running, so the signal lands during the child and not
        // before it.
        wait(0, 0, "CHILD WAITING");
        // Sent to the program's process alone, not to its group, so the child is not hit and can
        // still finish its work.
        kill(pty->pid(), c.signal);
        pty->send("\r");  // the child ends
        if (c.whileChildRuns == Outcome::runsOn) {
            wait(24, 0, "Press a key to continue");
            EXPECT_NE(pty->output().find("TAPE BLOCKSIZE ok"), std::string::npos);
        }
        expectEnd(c.whileChildRuns, c.signal);
        EXPECT_EQ(stored(81), c.whileChildRuns == Outcome::savesAndEnds ? "1024" : "512");
        if (c.whileChildRuns == Outcome::runsOn) {
            // The blank answers the pause; the rest leaves the menus as in the test above, and
            // leaving Configure saves the block size.
            pty->send(" 000n");
            ASSERT_TRUE(pty->waitForExit()) << pty->report("the end of the program");
            EXPECT_EQ(stored(81), "1024");
            expectGivenBack();
        }
    }
}

TEST_F(Program, AResizedTerminalIsDrawnWholeAgain) {
    toMainMenu();
    // Blanks only the emulator; the program is not told, so a redraw that sent only differences
    // would leave the rows empty.
    pty->clearEmulator();
    ASSERT_EQ(pty->row(4), std::string(80, ' '));
    kill(pty->pid(), SIGWINCH);
    wait(14, 8, "Enter your choice (1,2,3,4,5,6,7,8,0=Exit Program):");
    expectMainMenu();
    waitCursor(14, 61);
}

// The common terminal types: the menu as it should be, and no delay of
// their terminfo entries written out as text.
TEST_F(Program, CommonTerminalTypesShowTheMenuWithoutPaddingText) {
    for (const char* type : {"vt100", "linux", "screen", "xterm", "putty"}) {
        SCOPED_TRACE(type);
        temp.writeConfig();
        auto env = temp.environment();
        // Set before the session is built, since the program gets its environment at the start.
        env["TERM"] = type;
        pty = std::make_unique<PtySession>(KOVRANEX_BINARY, std::vector<std::string>{temp.config}, env, temp.home);
        wait(24, 0, "Press a key to continue");
        pty->send(" ");
        wait(14, 8, "Enter your choice (");
        waitCursor(14, 61);
        expectMainMenu();
        EXPECT_EQ(pty->output().find("$<"), std::string::npos) << type;
        pty->send("0n");
        ASSERT_TRUE(pty->waitForExit()) << pty->report("the end of the program");
        EXPECT_EQ(WEXITSTATUS(pty->exitStatus()), 0);
    }
}

TEST_F(Program, RefusesASmallTerminal) {
    temp.writeConfig();
    // One row short of the 25 needed: the pause prompt uses row 24, which a 24-row terminal lacks.
    pty = std::make_unique<PtySession>(KOVRANEX_BINARY, std::vector<std::string>{temp.config}, temp.environment(),
                                       temp.home, 24, 80);
    ASSERT_TRUE(pty->waitForExit()) << pty->report("the end of the program");
    EXPECT_EQ(WEXITSTATUS(pty->exitStatus()), 2);
    EXPECT_NE(pty->output().find("80 x 24; at least 80 x 25"), std::string::npos) << pty->output();
    EXPECT_EQ(pty->output().find('\033'), std::string::npos) << "no screen drawn";
}

// Runs without a pseudo-terminal, with error output caught apart so that the message can be
// compared whole.
TEST(ProgramStart, RefusesInputThatIsNoTerminal) {
    TempHome temp;
    testsupport::Command command;
    command.program = KOVRANEX_BINARY;
    command.argv0 = "kovranex";
    command.cwd = temp.home;
    command.env = temp.environment();
    command.out = testsupport::Stream::null();
    testsupport::Finished done = testsupport::run(command);
    EXPECT_EQ(done.exitCode(), 2);
    EXPECT_EQ(done.err, "kovranex: standard input is not a terminal\n");
}

}  // namespace
