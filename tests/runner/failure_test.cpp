// kovranex-run on scripts that go wrong: rejected before anything runs, or
// failing while they run, with and without --keep-going; and the dry run.
#include <sys/file.h>
#include <sys/stat.h>

#include "runner/script_runner.h"
#include "tests/runner/runner_fixture.h"

namespace {

// Runs scripts that are bad or go bad, and checks the exit code, the error text and the programs
// really started. The codes expected are 2 for input rejected before anything runs, 1 for a CHDIR
// or ERASE that fails, 127 for a program that cannot start, and otherwise the program's own code
// or 128 plus its signal. calls() gives the recorded program runs, and words cuts them to their
// first arguments for comparison. Tests that compare the runs of several scripts remove the log in
// between, or earlier runs would be counted again.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A run without arguments yields an empty word instead of being skipped, so the list keeps one
// entry for each run.
std::vector<std::string> words(const std::vector<recording::Invocation>& runs) {
    std::vector<std::string> out;
    for (const auto& r : runs) out.push_back(r.argv.size() > 1 ? r.argv[1] : "");
    return out;
}

TEST_F(RunnerTest, RejectsAScriptWithLinesItCannotCarryOutAndRunsNothing) {
    touch("c/work/keep.dir");
    RunResult r =
        run("K:\\TAPE.EXE LOAD\r\n"
            "ERASE keep.dir\r\n"
            "PAUSE\r\n"
            "K:\\NOPE.EXE -t\r\n"
            "1:\r\n"
            "Q:\r\n"
            "CHDIR Q:\\x\r\n"
            "ERASE q:\\x\r\n"
            "Q:\\TAR.EXE -t\r\n"
            "K:\\TAPE.EXE UNLOAD\r\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(exists("c/work/keep.dir"));
    for (const char* expected : {":3: PAUSE: unknown command", ":4: K:\\NOPE.EXE -t: unknown command",
                                 ":5: 1:: malformed drive line", ":6: Q:: drive Q: is not mapped",
                                 ":7: CHDIR Q:\\x: drive Q: is not mapped", ":8: ERASE q:\\x: drive Q: is not mapped",
                                 ":9: Q:\\TAR.EXE -t: drive Q: is not mapped", "7 lines cannot be carried out"})
        EXPECT_TRUE(contains(r.err, expected)) << expected << "\n" << r.err;
}

TEST_F(RunnerTest, RunsNothingFromAFileThatIsNoWholeScript) {
    const std::string oneLine = "K:\\TAPE.EXE REW\r\n";
    // Exactly one byte over the limit: kLargestScript + 1 less the length of the command in line
    // feeds, then the command itself.
    std::ofstream(root_ / "big.cmd") << std::string(runner::kLargestScript + 1 - oneLine.size(), '\n') << oneLine;
    // The last line is a valid command as it stands, but a cut cannot be told from the text: FILE
    // 1 may be the beginning of FILE 12.
    std::ofstream(root_ / "cut.cmd") << oneLine << "K:\\TAPE.EXE FILE 1";
    std::ofstream(root_ / "held.cmd") << oneLine;
    fs::create_directories(root_ / "dir.cmd");
    // The fifo has no writer, so a runner that opened it with a plain blocking read would hang
    // here instead of failing.
    ASSERT_EQ(mkfifo((root_ / "fifo.cmd").c_str(), 0600), 0);
    // The shell holds a script it writes under an exclusive lock.
    int holder = open((root_ / "held.cmd").c_str(), O_WRONLY | O_CLOEXEC);
    // A flock lock belongs to the open file, not to the process, so another open of held.cmd meets
    // it even within this process.
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    const struct {
        fs::path file;
        const char* message;
    } cases[] = {
        {root_ / "missing.cmd", "cannot read it"},
        {root_ / "dir.cmd", "cannot read it: it is a directory"},
        {root_ / "fifo.cmd", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {root_ / "big.cmd", "larger than any script kovranex writes"},
        {root_ / "held.cmd", "another program is writing it"},
        {root_ / "cut.cmd", ":2: K:\\TAPE.EXE FILE 1: the last line has no line end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        RunResult r = runFile(c.file);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_TRUE(calls().empty());
    }
    // Closing the descriptor releases the lock. The same file then runs with code 0, which shows
    // that the lock alone was the reason to reject it. The single call counted is this run's, as
    // the cases above left none.
    close(holder);
    EXPECT_EQ(runFile(root_ / "held.cmd").code, 0);
    EXPECT_EQ(calls().size(), 1u);
}

// Only the first line of the map is bad. REW can run only if the K: line after it was still read,
// and the exit code stays 0 because the bad line is merely reported.
TEST_F(RunnerTest, NamesABadDriveMapLineAndKeepsTheLinesAfterIt) {
    std::ofstream(root_ / "drives") << "nonsense\nK: " << (root_ / "kit").string() << "\nC: " << (root_ / "c").string()
                                    << "\n";
    RunResult r = run("K:\\TAPE.EXE REW\r\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, (root_ / "drives").string() + ":1: not a drive line")) << r.err;
    EXPECT_EQ(words(calls()), std::vector<std::string>{"REW"});
}

// One script uses all three line ends, the last a lone CR at the end of the file, and each still
// closes its command.
TEST_F(RunnerTest, SaysWhichLineEndsAreMixedAndTakesEachOne) {
    RunResult mixed = run("K:\\TAPE.EXE LOAD\r\nK:\\TAPE.EXE REW\nK:\\TAPE.EXE TELL\r");
    EXPECT_EQ(mixed.code, 0) << mixed.err;
    EXPECT_TRUE(contains(mixed.err, "the line ends are mixed (CR LF, LF and CR)")) << mixed.err;
    EXPECT_EQ(words(calls()), (std::vector<std::string>{"LOAD", "REW", "TELL"}));

    fs::remove(root_ / "log");
    // CR throughout is uniform, so nothing is reported and the error output must be empty, not
    // merely free of the word mixed.
    RunResult crOnly = run("ECHO OFF\rK:\\TAPE.EXE LOAD\rK:\\TAPE.EXE UNLOAD\r");
    EXPECT_EQ(crOnly.code, 0) << crOnly.err;
    EXPECT_EQ(crOnly.err, "");
    EXPECT_EQ(crOnly.out, "ECHO OFF\n");
    EXPECT_EQ(words(calls()), (std::vector<std::string>{"LOAD", "UNLOAD"}));
}

// One row of the test below, run once without -k and once with it. The exit code and the message
// are the same both ways; only the list of programs started differs.
struct FailureCase {
    const char* name;
    const char* script;
    const char* fail;                  // RECORD_ARGV_FAIL
    int code;                          // exit code, stopping and keeping going
    std::vector<std::string> stopped;  // argv[1] of the runs without -k
    std::vector<std::string> kept;     // and with -k
    const char* message;
};

TEST_F(RunnerTest, AFailedLineStopsTheRunUnlessKeepGoing) {
    // Marked executable but neither a binary nor a #! script, so it is found when the script is
    // checked and fails only when it is started.
    fs::path bad = root_ / "kit" / "BAD.EXE";
    std::ofstream(bad) << "not a program\n";
    chmod(bad.c_str(), 0755);
    const FailureCase cases[] = {
        {"a program exits non-zero",
         "K:\\TAPE.EXE LOAD\r\nK:\\TAPE.EXE REW\r\nK:\\TAPE.EXE UNLOAD\r\n",
         "REW=3",
         3,
         {"LOAD", "REW"},
         {"LOAD", "REW", "UNLOAD"},
         ":2: K:\\TAPE.EXE REW: exited with code 3"},
        {"a program is killed",
         "K:\\TAPE.EXE REW\r\nK:\\TAPE.EXE UNLOAD\r\n",
         "REW=TERM",
         128 + 15,
         {"REW"},
         {"REW", "UNLOAD"},
         ":1: K:\\TAPE.EXE REW: killed by signal 15"},
        {"a program cannot start",
         "K:\\BAD.EXE\r\nK:\\TAPE.EXE UNLOAD\r\n",
         "",
         127,
         {},
         {"UNLOAD"},
         ":1: K:\\BAD.EXE: cannot start"},
        {"a program is gone by the time its line runs",
         "ERASE K:\\TAR.EXE\r\nK:\\TAR.EXE -t\r\nK:\\TAPE.EXE REW\r\n",
         "",
         127,
         {},
         {"REW"},
         ":2: K:\\TAR.EXE -t: cannot start"},
    };
    for (const auto& c : cases) {
        for (bool keepGoing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (keepGoing ? " with -k" : ""));
            fs::remove(root_ / "log");
            // The kit is made anew for each pass because the last row erases TAR.EXE from it;
            // without this the pass with -k would find the program missing from the start.
            recording::makeKit(root_ / "kit", RECORD_ARGV_PATH);
            RunResult r =
                run(c.script, keepGoing ? std::vector<std::string>{"-k"} : std::vector<std::string>{}, c.fail);
            EXPECT_EQ(r.code, c.code) << r.err;
            EXPECT_EQ(words(calls()), keepGoing ? c.kept : c.stopped);
            EXPECT_TRUE(contains(r.err, c.message)) << r.err;
            // With -k the run ends with a count of failures, without it with the line it stopped
            // at. Both still return the code of the failed line.
            EXPECT_TRUE(contains(r.err, keepGoing ? "1 line failed" : "stopped at line")) << r.err;
        }
    }
}

// A redirected extract whose destination is missing: had the run gone on,
// the extract would have restored over the files of the drive's root.
TEST_F(RunnerTest, AChdirThatFailsEndsTheRunEvenWithKeepGoing) {
    const std::string script =
        "C:\r\nCHDIR \\\r\nCHDIR scriptrestore\r\nK:\\TAR.EXE -x C:\\work\r\nK:\\TAPE.EXE REW\r\n";
    // The same outcome is expected without an option and with either spelling of keep-going: code
    // 1, and neither the extract nor the REW after it started.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-k"}, {"--keep-going"}}) {
        SCOPED_TRACE(options.empty() ? "stopping" : options[0]);
        fs::remove(root_ / "log");
        RunResult r = run(script, options);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(calls().empty());
        EXPECT_TRUE(contains(r.err, ":3: CHDIR scriptrestore: no such directory")) << r.err;
        EXPECT_TRUE(contains(r.err, "stopped at line 3")) << r.err;
    }
    // The dry run follows the directory from c/work to c and then to the missing one, and lists
    // nothing after it. It returns 0 although the real run returns 1, even with -k given.
    RunResult dry = run(script, {"-n", "-k"});
    EXPECT_EQ(dry.code, 0) << dry.err;
    EXPECT_EQ(dry.out, expand("1: drive C: in \"@ROOT@/c/work\"\n"
                              "2: chdir \"@ROOT@/c\"\n"
                              "3: chdir \"@ROOT@/c/scriptrestore\": no such directory, the run would stop here\n"));
}

// The file is absent either way, so the run goes on and returns 0. The second ERASE is an argument
// to TAPE.EXE, not the script's own command, which is why it appears among the recorded runs.
TEST_F(RunnerTest, ErasingAMissingFileIsReportedButNotAFailure) {
    RunResult r = run("ERASE C:\\TAR_TAPE.DIR\r\nK:\\TAPE.EXE ERASE\r\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(contains(r.err, ":1: ERASE C:\\TAR_TAPE.DIR: file not found")) << r.err;
    EXPECT_EQ(words(calls()), std::vector<std::string>{"ERASE"});
}

// Unlike a missing file, a directory stops the run: the tape's ERASE on the next line must not
// start.
TEST_F(RunnerTest, ErasingADirectoryIsAFailureAndRemovesNothing) {
    RunResult r = run("ERASE D:\\out\r\nK:\\TAPE.EXE ERASE\r\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(exists("d/out"));
    EXPECT_TRUE(calls().empty());
}

TEST_F(RunnerTest, DryRunShowsEveryActionAndChangesNothing) {
    touch("c/work/TAR_TAPE.DIR");
    RunResult r =
        run("ECHO OFF\r\nERASE TAR_TAPE.DIR\r\nD:\r\nCHDIR \\\r\nCHDIR out\r\n"
            "K:\\TAR.EXE -x  \"a b\"  \r\nK:\\TAPE.EXE FILE 2\r\nCHDIR gone\r\nK:\\TAPE.EXE REW\r\n",
            {"-n"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              expand("1: echo off\n"
                     "2: erase \"@ROOT@/c/work/TAR_TAPE.DIR\"\n"
                     "3: drive D: in \"@ROOT@/d\"\n"
                     "4: chdir \"@ROOT@/d\"\n"
                     "5: chdir \"@ROOT@/d/out\"\n"
                     "6: run \"@ROOT@/kit/TAR.EXE\" argv \"TAR.EXE\" \"-x\" \"\\\"a\" \"b\\\"\" in \"@ROOT@/d/out\"\n"
                     "7: run \"@ROOT@/kit/TAPE.EXE\" argv \"K:\\\\TAPE.EXE\" \"FILE\" \"2\" in \"@ROOT@/d/out\"\n"
                     "8: chdir \"@ROOT@/d/out/gone\": no such directory, the run would stop here\n"));
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(exists("c/work/TAR_TAPE.DIR"));

    RunResult rejected = run("K:\\TAPE.EXE LOAD\r\nFORMAT A:\r\n", {"--dry-run"});
    EXPECT_EQ(rejected.code, 2);
    EXPECT_EQ(rejected.out, "");
}

}  // namespace
