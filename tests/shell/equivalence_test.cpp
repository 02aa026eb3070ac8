// The same keys give the same kit runs whether the shell runs each command
// at once or writes a .CMD script that kovranex-run runs afterwards.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include "platform/drive_model.h"
#include "shell/startup.h"
#include "tests/runner/recording_kit.h"
#include "tests/shell/scenario.h"
#include "tests/support/program.h"

namespace {

// A create with both erase answers Y, a table of contents, an extract
// redirected to D:\restore, and four tape utilities.
const std::string session =
    "38yy "            // create, erase the tape and the directory file, pause
    "47 "              // table of contents, pause
    "67n9Drestore\r "  // random extract, redirect, D:, restore, pause
    "82 4-2\r 7 8y 0"  // rewind, back two files, tell, mark
    "0n";              // leave, no unload

class Equivalence : public Scenario {
protected:
    std::string log;

    void SetUp() override {
        Scenario::SetUp();
        recording::makeKit(kit, RECORD_ARGV_PATH);
        log = root + "/runs.log";
        setenv("RECORD_ARGV_LOG", log.c_str(), 1);
        writeConfig();
        term.runChildren = true;
    }

    void fresh() {
        resetShellState();
        term = platform::TestBackend{};
        term.runChildren = true;
        ASSERT_EQ(chdir(home.c_str()), 0);
        platform::drives() = platform::DriveModel::fromEnvironment(kit);
        unlink(log.c_str());
        std::ofstream(home + "/TAR_TAPE.DIR") << "directory";
        std::string command = "rm -rf '" + data + "/restore'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    // kovranex-run on the script in C:, with the drives and the log the
    // shell had.
    int runScript(const std::string& script) {
        testsupport::Command command;
        command.program = KOVRANEX_RUN_PATH;
        command.argv0 = "kovranex-run";
        command.args = {script};
        command.cwd = home;
        command.env = {{"HOME", home}, {"KOVRANEX_DRIVES", root + "/drives"}, {"RECORD_ARGV_LOG", log}};
        command.out = command.err = testsupport::Stream::inherited();
        testsupport::Finished done = testsupport::run(command);
        EXPECT_TRUE(done.started) << done.failure;
        return done.exitCode();
    }
};

std::vector<recording::Invocation> after(std::vector<recording::Invocation> runs, size_t skipped) {
    runs.erase(runs.begin(), runs.begin() + std::min(skipped, runs.size()));
    return runs;
}

TEST_F(Equivalence, RunningAtOnceAndRunningTheScriptStartTheSameKit) {
    fresh();
    ASSERT_EQ(run(" " + session), 0);
    // Start-up ran +version, LOAD and INQ first.
    auto direct = after(recording::readLog(log), 3);
    EXPECT_FALSE(exists(home + "/TAR_TAPE.DIR"));

    fresh();
    ASSERT_EQ(run(" 2EQ.CMD\r" + session), 0);
    EXPECT_TRUE(exists(home + "/TAR_TAPE.DIR"));    // only the script deletes it
    EXPECT_EQ(recording::readLog(log).size(), 3u);  // nothing but start-up ran
    unlink(log.c_str());
    ASSERT_EQ(runScript(home + "/EQ.CMD"), 0) << readFile(home + "/EQ.CMD");
    // The script began with its LOAD and BLOCKSIZE lines.
    auto scripted = recording::readLog(log);
    ASSERT_GE(scripted.size(), 2u);
    EXPECT_EQ(scripted[0].argv, (std::vector<std::string>{"TAPE.EXE", "LOAD"}));
    EXPECT_EQ(scripted[1].argv, (std::vector<std::string>{"TAPE.EXE", "BLOCKSIZE", "512"}));
    scripted = after(scripted, 2);
    EXPECT_FALSE(exists(home + "/TAR_TAPE.DIR"));

    ASSERT_EQ(direct.size(), 8u);  // erase, create, list, extract, rewind, file, tell, mark
    EXPECT_EQ(scripted, direct) << readFile(home + "/EQ.CMD");
    EXPECT_EQ(direct[3].cwd, data + "/restore");
    EXPECT_EQ(direct[4].cwd, home);
    EXPECT_EQ(direct[5].argv, (std::vector<std::string>{"K:\\TAPE.EXE", "FILE", "-2"}));
}

// A file size limit stands for a full disk: the write that crosses it is
// cut short, and the script must end at its last whole line.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, SIG_IGN);  // as the real terminal backend does
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, SIG_DFL);
    }

private:
    rlimit saved_{};
};

TEST_F(Equivalence, AScriptCutShortByAFullDiskEndsAtAWholeLineAndRunsOnlyWhatWasAsked) {
    fresh();
    const std::string first = "ECHO OFF\r\nK:\\TAPE.EXE LOAD\r\nK:\\TAPE.EXE BLOCKSIZE 512\r\n";
    const std::string whole = first + "K:\\TAPE.EXE FILE 12\r\nK:\\TAPE.EXE REW\r\nK:\\TAPE.EXE FILE 12\r\n";
    term.runChildren = false;
    {
        // The TELL line crosses the limit, 6 of its bytes would fit.
        FileSizeLimit limit(whole.size() + 6);
        ASSERT_EQ(run(" 2RUN.CMD\r8"
                      "412\r "
                      "2 "
                      "412\r "
                      "7 "
                      "2 "
                      "0"
                      "0n"),
                  0);
    }
    EXPECT_EQ(readFile(home + "/RUN.CMD"), whole);
    auto failure = std::find_if(term.screensAtRead.begin(), term.screensAtRead.end(), [](const platform::Screen& s) {
        return s.text(23, 0, 24) == "DosWrite FAILED:  rc=112";
    });
    ASSERT_NE(failure, term.screensAtRead.end());
    EXPECT_EQ(failure->text(23, 24, 39), " (disk full); the .CMD file is closed. ");
    EXPECT_EQ(failure->text(24, 0, 23), "Press a key to continue");
    // Script mode was left: the REW after it ran at once, and the menu
    // offers GENERATE .CMD FILE again.
    ASSERT_EQ(term.starts.size(), 4u);
    EXPECT_EQ(term.starts[3].argv, (std::vector<std::string>{"TAPE.EXE", "REW"}));
    EXPECT_EQ(term.screensAtRead.back().text(0, 0, 12), "UNLOAD Tape?");
    EXPECT_EQ(screenAtKey(term.screensAtRead.size() - 2).text(5, 4, 43), "2 - Set KOVRANEX Mode to GENERATE .CMD FILE");

    unlink(log.c_str());
    ASSERT_EQ(runScript(home + "/RUN.CMD"), 0);
    std::vector<std::vector<std::string>> ran;
    for (const auto& r : recording::readLog(log)) ran.push_back(r.argv);
    EXPECT_EQ(ran, (std::vector<std::vector<std::string>>{{"TAPE.EXE", "LOAD"},
                                                          {"TAPE.EXE", "BLOCKSIZE", "512"},
                                                          {"K:\\TAPE.EXE", "FILE", "12"},
                                                          {"TAPE.EXE", "REW"},
                                                          {"K:\\TAPE.EXE", "FILE", "12"}}));
}

}  // namespace
