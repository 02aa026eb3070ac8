// Start-up: the first-start question, loading, the three programs, the pause.
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "scenario.h"
#include "shell/emit.h"

TEST_F(Scenario, StartUpRunsTheThreeProgramsInOrderThenPauses) {
    writeConfig();
    EXPECT_EQ(run(" 0n"), 0);
    ASSERT_GE(term.starts.size(), 3u);
    EXPECT_EQ(term.starts[0].argv, (std::vector<std::string>{"TAR.EXE", "+version"}));
    EXPECT_EQ(term.starts[1].argv, (std::vector<std::string>{"TAPE.EXE", "LOAD"}));
    EXPECT_EQ(term.starts[2].argv, (std::vector<std::string>{"TAPE.EXE", "INQ"}));
    EXPECT_EQ(term.starts[0].file, kit + "/TAR.EXE");
    EXPECT_EQ(term.starts[2].file, kit + "/TAPE.EXE");
    EXPECT_EQ(term.starts.size(), 3u);
    // The pause after the programs, on a screen they had to themselves.
    EXPECT_EQ(screenAtKey(0).text(24, 0, 23), "Press a key to continue");
    EXPECT_EQ(screenAtKey(0).cursorCol, 25);
    EXPECT_EQ(term.log[0], "clear");
    EXPECT_EQ(term.log[1], "run TAR.EXE +version");
}

// The first start: no configuration file, the tool path question, the save.
struct FirstStartCase {
    const char* typed;
    const char* stored;
};

class FirstStart : public Scenario, public ::testing::WithParamInterface<FirstStartCase> {};

TEST_P(FirstStart, AsksForTheToolPathAndSavesTheDefaults) {
    EXPECT_EQ(run(std::string(GetParam().typed) + "\r 0n"), 0);
    const platform::Screen& question = screenAtKey(0);
    EXPECT_EQ(question.text(3, 0, 51), "Enter path to QELM containing TAR.EXE and TAPE.EXE:");
    EXPECT_EQ(question.text(0, 3, 8), "KOVRANEX");
    EXPECT_EQ(question.cursorRow, 5);
    EXPECT_EQ(question.cursorCol, 0);

    std::string bytes = readFile(home + "/KOVRANEX.CFG");
    ASSERT_EQ(bytes.size(), 276u);
    EXPECT_EQ(bytes.substr(0, 3), std::string("-E\0", 3));
    EXPECT_EQ(bytes.substr(16, 3), std::string("-D\0", 3));
    EXPECT_EQ(bytes.substr(96, 4), std::string("\2\0\0\0", 4));
    EXPECT_STREQ(bytes.c_str() + 143, GetParam().stored);
    EXPECT_EQ(bytes.substr(273, 3), std::string(3, '\0'));
}

INSTANTIATE_TEST_SUITE_P(Answers, FirstStart,
                         ::testing::Values(FirstStartCase{"K:", "K:\\"}, FirstStartCase{"K:\\", "K:\\"},
                                           FirstStartCase{"", "\\"}));

TEST_F(Scenario, FirstStartRefusesAToolPathThatLeavesNoRoomForTheProgramNames) {
    // 23 characters with the closing backslash fit; 24 do not.
    std::string tooLong = "C:\\ABCDEFGHIJKLMNOPQRST";  // 23, so 24 with "\"
    EXPECT_EQ(run(tooLong + "\r" + " " + "K:\r" + " 0n"), 0);
    EXPECT_EQ(errorTones(), 1);
    EXPECT_EQ(screenAtKey(tooLong.size() + 1).text(23, 0, 13), "Path too long");
    EXPECT_STREQ(savedSettings().toolPath, "K:\\");
}

TEST_F(Scenario, StartWithAnArgumentUsesThatFile) {
    writeConfig("OTHER.CFG", [](Settings& s) { strcpy(s.blockSize, "1024"); });
    EXPECT_EQ(run(" 0n", "OTHER.CFG"), 0);
    EXPECT_STREQ(settings.blockSize, "1024");
    EXPECT_FALSE(exists(home + "/KOVRANEX.CFG"));
}

TEST_F(Scenario, StartWithAMissingArgumentFileCreatesItAfterTheQuestion) {
    EXPECT_EQ(run("K:\r 0n", "NEW.CFG"), 0);
    EXPECT_EQ(readFile(home + "/NEW.CFG").size(), 276u);
    EXPECT_FALSE(exists(home + "/KOVRANEX.CFG"));
}

TEST_F(Scenario, ATooLongConfigurationFileNameIsRefused) {
    EXPECT_EQ(run("", std::string(32, 'A')), 2);
    EXPECT_TRUE(term.starts.empty());
}

TEST_F(Scenario, AShortFileLoadsOnlyItsBytes) {
    writeConfig();
    std::string bytes = readFile(home + "/KOVRANEX.CFG").substr(0, 100);
    std::ofstream(home + "/KOVRANEX.CFG", std::ios::binary) << bytes;
    EXPECT_EQ(run(" 0n"), 0);
    EXPECT_STREQ(settings.toolPath, "");
    EXPECT_STREQ(tarProgram, "TAR.EXE");
    EXPECT_STREQ(tapeProgram, "TAPE.EXE");
    EXPECT_STREQ(settings.progressOption, "-E");
    EXPECT_STREQ(settings.fileSpec, "");
    EXPECT_EQ(settings.backupProcedure, 2);
}

TEST_F(Scenario, OutsideBytesAreBoundedToTheirFields) {
    writeConfig("KOVRANEX.CFG", [](Settings& s) {
        memset(s.fileSpec, 'x', sizeof s.fileSpec);
        memset(s.toolPath, 'y', sizeof s.toolPath);
        s.backupProcedure = 77;
    });
    EXPECT_EQ(run(" 0n"), 0);
    EXPECT_EQ(strlen(settings.fileSpec), 30u);
    EXPECT_EQ(strlen(runFileSpec), 30u);
    EXPECT_EQ(settings.backupProcedure, 2);
    // A tool path with no room for the program names starts nothing and says so.
    EXPECT_TRUE(term.starts.empty());
    EXPECT_EQ(screenAtKey(0).text(23, 0, 39), "Cannot start: no program file is named.");
}

TEST_F(Scenario, AProgramThatCannotStartIsNamedBeforeThePause) {
    writeConfig();
    unlink((kit + "/TAPE.EXE").c_str());
    EXPECT_EQ(run(" 0n"), 0);
    EXPECT_EQ(term.starts.size(), 1u);  // TAR.EXE only
    EXPECT_EQ(screenAtKey(0).text(23, 0, 42), "Cannot start K:\\TAPE.EXE: file not found  ");
    EXPECT_EQ(screenAtKey(0).text(24, 0, 23), "Press a key to continue");
}
