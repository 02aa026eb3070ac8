// kovranex-run on real scripts with a recording kit: what runs, with which
// argument words, in which directory, what is deleted, and how failures
// end the run.
#include "tests/runner/runner_fixture.h"

namespace {

using recording::Invocation;

// Runs kovranex-run on short scripts and compares what the recording kit logged with a
// hand-written list. The fixture maps K:, C: and D: into a temporary directory and starts the
// runner in C:\work. Expected runs go through call(), which turns a directory such as d/out into
// the absolute path the recorder writes. The log outlives a single run, so a test that reads
// calls() after several runs has to remove it in between.
struct FormCase {
    const char* name;
    const char* script;
    std::vector<std::pair<const char*, std::vector<std::string>>> runs;  // cwd, argv
    std::vector<const char*> gone = {};                                  // files that must be deleted
    std::vector<const char*> kept = {};                                  // files that must still exist
};

TEST_F(RunnerTest, CarriesOutEachLineForm) {
    const FormCase cases[] = {
        {"fixed blocks get the bare program name",
         "ECHO OFF\r\nK:\\TAPE.EXE LOAD\r\nK:\\TAPE.EXE BLOCKSIZE 512\r\n",
         {{"c/work", {"TAPE.EXE", "LOAD"}}, {"c/work", {"TAPE.EXE", "BLOCKSIZE", "512"}}}},
        {"argument text split at runs of blanks, nothing expanded",
         "K:\\TAR.EXE -x -b 20  -p    -v  *.c $HOME ~   \r\n",
         {{"c/work", {"TAR.EXE", "-x", "-b", "20", "-p", "-v", "*.c", "$HOME", "~"}}}},
        {"FILE and BLOCK lines pass the path as written",
         "K:\\TAPE.EXE FILE -3\r\nK:\\TAPE.EXE BLOCK \r\n",
         {{"c/work", {"K:\\TAPE.EXE", "FILE", "-3"}}, {"c/work", {"K:\\TAPE.EXE", "BLOCK"}}}},
        {"redirected extract: drive and CHDIR lines there and back",
         "D:\r\nCHDIR \\\r\nCHDIR out\r\nK:\\TAR.EXE -x -D K:\\T.DIR   \r\nC:\r\nCHDIR \\\r\nCHDIR work\r\n"
         "K:\\TAPE.EXE TELL\r\n",
         {{"d/out", {"TAR.EXE", "-x", "-D", "K:\\T.DIR"}}, {"c/work", {"TAPE.EXE", "TELL"}}}},
        {"CHDIR with an empty argument after CHDIR \\ stays at the root",
         "D:\r\nCHDIR \\\r\nCHDIR \r\nK:\\TAPE.EXE REW\r\n",
         {{"d", {"TAPE.EXE", "REW"}}}},
        {"CD of another drive leaves the default drive where it is",
         "cd D:\\out\r\nK:\\TAPE.EXE REW\r\nd:\r\nK:\\TAPE.EXE END\r\n",
         {{"c/work", {"TAPE.EXE", "REW"}}, {"d/out", {"TAPE.EXE", "END"}}}},
        {"ERASE and DEL delete through the drive model",
         "ERASE TAR_TAPE.DIR\r\ndel D:\\old.dir\r\nK:\\TAPE.EXE ERASE\r\n",
         {{"c/work", {"TAPE.EXE", "ERASE"}}},
         {"c/work/TAR_TAPE.DIR", "d/old.dir"},
         {"c/work/other.dir"}},
        {"@ECHO OFF, REM and blank lines",
         "@echo off\r\nREM K:\\TAPE.EXE REW\r\n\r\n   \r\nK:\\TAPE.EXE INQ\r\n",
         {{"c/work", {"TAPE.EXE", "INQ"}}}},
        {"LF alone ends a line, and so does a lone CR",
         "K:\\TAPE.EXE LOAD\nK:\\TAPE.EXE REW\rK:\\TAPE.EXE UNLOAD\n",
         {{"c/work", {"TAPE.EXE", "LOAD"}}, {"c/work", {"TAPE.EXE", "REW"}}, {"c/work", {"TAPE.EXE", "UNLOAD"}}}},
        {"a host path holding a blank", "@ROOT@/my kit/TAR.EXE -t x\r\n", {{"c/work", {"TAR.EXE", "-t", "x"}}}},
        {"shell metacharacters are only words of the one program",
         "K:\\TAPE.EXE MARK ; rm -f victim && touch pwned | cat $(touch pwned2) `touch pwned3`\r\n",
         {{"c/work",
           {"TAPE.EXE", "MARK", ";", "rm", "-f", "victim", "&&", "touch", "pwned", "|", "cat", "$(touch", "pwned2)",
            "`touch", "pwned3`"}}},
         {"c/work/pwned", "c/work/pwned2", "c/work/pwned3"},
         {"c/work/victim"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder appends to its log, so without this the runs of earlier cases would be
        // compared again.
        fs::remove(root_ / "log");
        // Put back for each case: the ERASE case deletes two of these files, and the metacharacter
        // case needs victim to exist.
        for (const char* f : {"c/work/TAR_TAPE.DIR", "d/old.dir", "c/work/other.dir", "c/work/victim"}) touch(f);
        RunResult r = run(c.script);
        EXPECT_EQ(r.code, 0) << r.err;
        std::vector<Invocation> expected;
        for (const auto& [cwd, argv] : c.runs) expected.push_back(call(cwd, argv));
        // Compares number, order, directory and words at once, so an extra program start fails
        // just as a missing one does.
        EXPECT_EQ(calls(), expected);
        for (const char* f : c.gone) EXPECT_FALSE(exists(f)) << f;
        for (const char* f : c.kept) EXPECT_TRUE(exists(f)) << f;
    }
}

TEST_F(RunnerTest, TheScriptMayBeNamedByItsDrivePath) {
    // The unnamed stream closes at the end of the statement, so the script is complete on disk
    // before the runner opens it.
    std::ofstream(root_ / "d" / "nightly.cmd", std::ios::binary) << "K:\\TAPE.EXE REW\r\n";
    // On the host a backslash is an ordinary file name character, so the name reaches the runner
    // as written and the runner has to map the drive. The second name covers a lowercase letter
    // and a forward slash.
    for (const char* name : {"D:\\nightly.cmd", "d:/nightly.cmd"}) {
        SCOPED_TRACE(name);
        fs::remove(root_ / "log");
        RunResult r = runFile(name);
        EXPECT_EQ(r.code, 0) << r.err;
        // The script lies on D:, yet its program still runs in c/work: the script's own place does
        // not change the current drive.
        EXPECT_EQ(calls(), std::vector<Invocation>{call("c/work", {"TAPE.EXE", "REW"})});
    }
    // The fixture's drive map holds only K:, C: and D:, so this name fails before any line is
    // carried out.
    RunResult unmapped = runFile("Q:\\nightly.cmd");
    EXPECT_EQ(unmapped.code, 2);
    EXPECT_NE(unmapped.err.find("Q:\\nightly.cmd: its drive is not in the drive map"), std::string::npos)
        << unmapped.err;
}

TEST_F(RunnerTest, EchoesEachLineUntilEchoOff) {
    RunResult r =
        run("K:\\TAPE.EXE LOAD\r\n@REM quiet\r\nREM loud\r\n\r\nECHO OFF\r\nK:\\TAPE.EXE REW\r\nECHO done\r\n");
    EXPECT_EQ(r.code, 0) << r.err;
    // The recorder prints nothing, so all of this comes from the runner. The @REM and blank lines
    // leave no trace, ECHO OFF is still echoed because echoing stops only after it, and ECHO done
    // then prints its text alone.
    EXPECT_EQ(r.out, "K:\\TAPE.EXE LOAD\nREM loud\nECHO OFF\ndone\n");
    // LOAD and REW: turning the echo off hides the second line but does not skip it.
    EXPECT_EQ(calls().size(), 2u);
}

}  // namespace
