// The menus drive the real kit on a virtual tape: a backup chosen from the
// create menu, its table of contents, a compare, and sequential extracts
// to the files' own places and redirected to another drive; for each
// backup procedure both generations, a random extract through the tape
// directory redirected to another drive, and the tape unloaded at the end;
// and a script the menus wrote, run by kovranex-run on a tape the menus
// began, with the menus going on after it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/drive_model.h"
#include "shell/startup.h"
#include "shell/text.h"
#include "tests/shell/scenario.h"
#include "tests/support/program.h"
#include "tests/tar/tar_fixture.h"

namespace {

struct KitRun {
    std::vector<std::string> argv;
    std::string output;
    int rc = -1;
};

class Menus : public Scenario {
protected:
    std::string log, tape;

    void SetUp() override {
        Scenario::SetUp();
        log = root + "/tar.log";
        tape = root + "/tape.tap";
        tartest::writeFile(tape, "");
        setenv("TAPE", tape.c_str(), 1);
        // TAR.EXE itself, with what it printed and its exit code kept.
        std::ofstream(kit + "/TAR.EXE") << "#!/bin/sh\necho \"argv $*\" >>'" << log << "'\n'" << TAR_EXE
                                        << "' \"$@\" >>'" << log << "' 2>&1\nrc=$?\necho \"rc $rc\" >>'" << log
                                        << "'\nexit $rc\n";
        chmod((kit + "/TAR.EXE").c_str(), 0755);
        unlink((kit + "/TAPE.EXE").c_str());
        ASSERT_EQ(symlink(TAPE_EXE, (kit + "/TAPE.EXE").c_str()), 0);
        tartest::makeDirs(home + "/docs");
        tartest::writeFile(home + "/docs/report.txt", "quarterly report\n");
        tartest::writeFile(home + "/docs/notes.txt", "notes\n");
        writeConfig("KOVRANEX.CFG", [](Settings& s) { copyText(s.fileSpec, sizeof s.fileSpec, "C:\\docs"); });
        term.runChildren = true;
    }
    void TearDown() override {
        unsetenv("TAPE");
        Scenario::TearDown();
    }

    // The TAR.EXE runs, with the start-up's +version first.
    std::vector<KitRun> runs() const {
        std::vector<KitRun> all;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("argv ", 0) == 0) {
                all.emplace_back();
                all.back().argv = tartest::splitWords(line.substr(5));
            } else if (line.rfind("rc ", 0) == 0 && !all.empty()) {
                all.back().rc = std::atoi(line.c_str() + 3);
            } else if (!all.empty()) {
                all.back().output += line + "\n";
            }
        }
        return all;
    }
};

TEST_F(Menus, BackupListCompareAndRestoreFromTheMenus) {
    std::string notes = home + "/docs/notes.txt";
    // Lost just before the first extract, which brings it back.
    int tarStarts = 0;
    term.onStart = [&](const platform::ChildRequest& r) {
        if (r.argv.size() > 1 && r.argv[1] == "-x" && ++tarStarts == 1) unlink(notes.c_str());
    };
    ASSERT_EQ(run(" "                // start-up pause
                  "38n "             // create, do not erase, pause
                  "47 "              // table of contents
                  "57 "              // compare
                  "79 "              // sequential extract to the absolute paths
                  "77n9Drestore\r "  // again, redirected to D:\restore
                  "0n"),
              0)
        << dump(term.screen);
    std::vector<KitRun> all = runs();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0].argv, std::vector<std::string>{"+version"});
    for (const KitRun& r : all) EXPECT_EQ(r.rc, 0) << r.output;

    const KitRun& create = all[1];
    EXPECT_EQ(create.argv[0], "-c");
    EXPECT_NE(create.output.find("as tape file 0."), std::string::npos) << create.output;
    EXPECT_EQ(tartest::tapeFiles(tape).size(), 1u);

    // The default settings keep absolute paths.
    EXPECT_NE(all[2].output.find(home + "/docs/report.txt\n"), std::string::npos) << all[2].output;
    EXPECT_NE(all[3].output.find("no differences"), std::string::npos) << all[3].output;

    EXPECT_EQ(tartest::readFile(notes), "notes\n");
    EXPECT_EQ(all[5].argv.back(), "C:\\docs");
    EXPECT_EQ(tartest::readFile(data + "/restore" + home + "/docs/report.txt"), "quarterly report\n");
}

// Names stored relative to their drive's root, and the shell started on
// another drive: the compare looks under C:'s root all the same.
TEST_F(Menus, ACompareFromTheMenusWorksFromAnyDirectory) {
    writeConfig("KOVRANEX.CFG", [](Settings& s) {
        copyText(s.fileSpec, sizeof s.fileSpec, "C:\\docs");
        copyText(s.absolutePathsOption, sizeof s.absolutePathsOption, "");
    });
    std::string elsewhere = data + "/elsewhere";
    tartest::makeDirs(elsewhere);
    ASSERT_EQ(chdir(elsewhere.c_str()), 0);
    platform::drives() = platform::DriveModel::fromEnvironment(kit);
    std::string notes = home + "/docs/notes.txt";
    int tarStarts = 0;
    std::vector<std::string> compareDirectories;
    term.onStart = [&](const platform::ChildRequest& r) {
        if (r.argv.size() < 2 || r.argv[1] != "-d") return;
        compareDirectories.push_back(r.cwd);
        // Changed after the first compare.
        if (++tarStarts == 2) tartest::writeFile(notes, "NOTES\n");
    };
    ASSERT_EQ(run(" "     // start-up pause
                  "38n "  // create, do not erase, pause
                  "57 "   // compare
                  "57 "   // and again, after the change
                  "0n",
                  "C:\\KOVRANEX.CFG"),
              0)
        << dump(term.screen);
    EXPECT_EQ(compareDirectories, (std::vector<std::string>{elsewhere, elsewhere}));
    std::vector<KitRun> all = runs();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(std::count(all[1].argv.begin(), all[1].argv.end(), "-P"), 0);
    EXPECT_NE(all[2].output.find("Compared 3 members: no differences."), std::string::npos) << all[2].output;
    EXPECT_EQ(all[2].rc, 0);
    EXPECT_NE(all[3].output.find("docs/notes.txt: contents differ\n"), std::string::npos) << all[3].output;
    EXPECT_EQ(all[3].output.find("missing on disk"), std::string::npos) << all[3].output;
    EXPECT_EQ(all[3].rc, 1);
}

TEST_F(Menus, EveryProcedureBothGenerationsAndARandomExtractThroughTheDirectory) {
    const struct {
        int procedure;
        const char *first, *second;
    } procedures[] = {
        {0, "-G f -g C:\\TAR_TAPE.DMP", "-G i -g C:\\TAR_TAPE.DMP"},
        {1, "-G f -g C:\\TAR_TAPE.DMP", "-G s -g C:\\TAR_TAPE.DMP"},
        {2, "--reset-archive", "--archive"},
        {3, "--reset-archive", "--archive-only"},
    };
    std::string report = home + "/docs/report.txt";
    for (const auto& p : procedures) {
        SCOPED_TRACE(p.second);
        tartest::writeRecords(tape, {});
        unlink(log.c_str());
        for (const char* stale : {"/TAR_TAPE.DIR", "/TAR_TAPE.DMP", "/.local/state/kovranex/archive-bits"})
            unlink((home + stale).c_str());
        tartest::writeFile(report, "quarterly report\n");
        int procedure = p.procedure;
        writeConfig("KOVRANEX.CFG", [procedure](Settings& s) {
            copyText(s.fileSpec, sizeof s.fileSpec, "C:\\docs");
            s.backupProcedure = procedure;
        });
        // The report changes between the two backups.
        int creates = 0;
        term.onStart = [&](const platform::ChildRequest& r) {
            if (r.argv.size() > 1 && r.argv[1] == "-c" && ++creates == 2) tartest::writeFile(report, "revised\n");
        };
        ASSERT_EQ(run(" "                // start-up pause
                      "38n "             // first generation, no erase
                      "3728n "           // the second answer
                      "67n9Drestore\r "  // random extract, redirected to D:\restore
                      "0y "),            // leave, unloading the tape
                  0)
            << dump(term.screen);
        std::vector<KitRun> all = runs();
        ASSERT_EQ(all.size(), 4u);
        for (const KitRun& r : all) EXPECT_EQ(r.rc, 0) << r.output;
        auto has = [](const KitRun& r, const std::string& words) {
            std::vector<std::string> want = tartest::splitWords(words);
            return std::search(r.argv.begin(), r.argv.end(), want.begin(), want.end()) != r.argv.end();
        };
        EXPECT_TRUE(has(all[1], p.first)) << tartest::splitWords(p.first)[0];
        EXPECT_TRUE(has(all[2], p.second));
        EXPECT_TRUE(has(all[3], "-x"));
        EXPECT_TRUE(has(all[3], "-D C:\\TAR_TAPE.DIR"));
        // The second backup takes the changed report only.
        EXPECT_NE(all[2].output.find("Archived 1 file,"), std::string::npos) << all[2].output;
        EXPECT_NE(all[3].output.find("Restored 3 files from 2 archives"), std::string::npos) << all[3].output;
        EXPECT_EQ(all[3].output.find("tape directory"), std::string::npos) << all[3].output;
        EXPECT_EQ(tartest::readFile(data + "/restore" + report), "revised\n");
        EXPECT_EQ(tartest::readFile(data + "/restore" + home + "/docs/notes.txt"), "notes\n");
        EXPECT_EQ(started().back(), (std::vector<std::string>{"TAPE.EXE", "UNLOAD"}));
        tartest::Outcome inq = tartest::runIn(root, TAPE_EXE, {"INQ"}, {{"TAPE", tape}});
        EXPECT_NE(inq.out.find("No tape loaded"), std::string::npos) << inq.out;
        tartest::runIn(root, TAPE_EXE, {"LOAD"}, {{"TAPE", tape}});
        std::string command = "rm -rf '" + data + "/restore'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
}

// The shell runs the kit with the drive in the mode it finds (variable
// records here), while a script it writes sets 512-byte blocks first: the
// script's create and listing take the tape the menus began, and the menus'
// own create, listing and compare then take the tape the script left.
TEST_F(Menus, AScriptRunsOnATapeTheMenusBeganAndTheMenusGoOnAfterIt) {
    ASSERT_EQ(run(" "             // start-up pause
                  "38n "          // create at once, no erase, pause
                  "2NIGHT.CMD\r"  // GENERATE .CMD FILE
                  "38n "          // the create written, pause
                  "47 "           // the table of contents written, pause
                  "2"             // back to EXECUTE PROGRAM
                  "0n"),
              0)
        << dump(term.screen);
    ASSERT_EQ(runs().size(), 2u);
    EXPECT_EQ(runs()[1].rc, 0) << runs()[1].output;
    const std::string script = readFile(home + "/NIGHT.CMD");
    ASSERT_NE(script.find("K:\\TAPE.EXE BLOCKSIZE 512\r\n"), std::string::npos) << script;

    testsupport::Command runner;
    runner.program = KOVRANEX_RUN;
    runner.args = {home + "/NIGHT.CMD"};
    runner.cwd = home;
    runner.env = {{"HOME", home}, {"KOVRANEX_DRIVES", root + "/drives"}, {"TAPE", tape}};
    testsupport::Finished ran = testsupport::run(runner);
    ASSERT_TRUE(ran.started) << ran.failure;
    EXPECT_EQ(ran.status(), 0) << ran.out << ran.err << script;
    std::vector<KitRun> all = runs();
    ASSERT_EQ(all.size(), 4u);
    for (size_t i = 2; i < 4; ++i) EXPECT_EQ(all[i].rc, 0) << all[i].output;
    EXPECT_NE(all[2].output.find("as tape file 1."), std::string::npos) << all[2].output;
    EXPECT_NE(all[3].output.find("Tape file 0:"), std::string::npos) << all[3].output;
    tartest::Outcome inq = tartest::runIn(root, TAPE_EXE, {"INQ"}, {{"TAPE", tape}});
    EXPECT_NE(inq.out.find("block size 512 bytes"), std::string::npos) << inq.out;

    resetShellState();
    term = platform::TestBackend{};
    term.runChildren = true;
    ASSERT_EQ(chdir(home.c_str()), 0);
    platform::drives() = platform::DriveModel::fromEnvironment(kit);
    ASSERT_EQ(run(" "     // start-up pause
                  "38n "  // create, no erase, pause
                  "47 "   // table of contents
                  "57 "   // compare
                  "0n"),
              0)
        << dump(term.screen);
    all = runs();
    ASSERT_EQ(all.size(), 8u);
    for (size_t i = 5; i < 8; ++i) EXPECT_EQ(all[i].rc, 0) << all[i].output;
    EXPECT_NE(all[5].output.find("as tape file 2."), std::string::npos) << all[5].output;
    EXPECT_NE(all[6].output.find("Tape file 2:"), std::string::npos) << all[6].output;
    EXPECT_NE(all[7].output.find("no differences"), std::string::npos) << all[7].output;
    inq = tartest::runIn(root, TAPE_EXE, {"INQ"}, {{"TAPE", tape}});
    EXPECT_NE(inq.out.find("block size 512 bytes"), std::string::npos) << inq.out;
}

}  // namespace
