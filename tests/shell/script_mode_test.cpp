// Switching to GENERATE .CMD FILE and back, and the shutdown in both modes.
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "scenario.h"
#include "shell/console.h"
#include "shell/emit.h"
#include "shell/startup.h"

namespace {
const std::string firstLines = "ECHO OFF\r\nK:\\TAPE.EXE LOAD\r\nK:\\TAPE.EXE BLOCKSIZE 512\r\n";
}

TEST_F(Scenario, AnEmptyScriptNameLeavesTheModeAlone) {
    writeConfig();
    EXPECT_EQ(run(" 2\r0n"), 0);
    EXPECT_EQ(screenAtKey(2).text(16, 0, 24), "Enter name of .CMD file:");
    EXPECT_EQ(screenAtKey(2).cursorCol, 26);
    EXPECT_EQ(screenAtKey(3).text(5, 4, 43), "2 - Set KOVRANEX Mode to GENERATE .CMD FILE");
    EXPECT_EQ(screenAtKey(3).text(23, 0, 39), std::string(39, ' '));
}

TEST_F(Scenario, AScriptThatCannotBeOpenedIsReported) {
    writeConfig();
    EXPECT_EQ(run(" 2D:\\NO\\X.CMD\r 0n"), 0);
    size_t pause = 2 + strlen("D:\\NO\\X.CMD\r");
    EXPECT_EQ(screenAtKey(pause).text(23, 0, 39), "File not found, using current settings.");
    EXPECT_EQ(scriptMode, 0);
}

TEST_F(Scenario, AScriptStartsWithThreeLinesAndEndsWithUnloadOnYes) {
    writeConfig();
    EXPECT_EQ(run(" 2NIGHT.CMD\r0y"), 0);
    size_t menu = 2 + strlen("NIGHT.CMD\r");
    EXPECT_EQ(screenAtKey(menu).text(5, 4, 43), "2 - Set KOVRANEX Mode to EXECUTE PROGRAM   ");
    EXPECT_EQ(readFile(home + "/NIGHT.CMD"), firstLines + "K:\\TAPE.EXE UNLOAD\r\n");
    EXPECT_EQ(term.starts.size(), 3u);  // nothing run after start-up
    EXPECT_EQ(screenAtKey(menu + 1).text(0, 0, 12), "UNLOAD Tape?");
    EXPECT_EQ(screenAtKey(menu + 1).cursorCol, 14);
}

TEST_F(Scenario, LeavingWithAnotherKeyWritesNoUnloadLine) {
    writeConfig();
    EXPECT_EQ(run(" 2NIGHT.CMD\r0n"), 0);
    EXPECT_EQ(readFile(home + "/NIGHT.CMD"), firstLines);
    EXPECT_EQ(term.starts.size(), 3u);
}

TEST_F(Scenario, AnExistingScriptIsCutToTheNewLines) {
    writeConfig();
    std::ofstream(home + "/OLD.CMD") << std::string(500, 'z');
    EXPECT_EQ(run(" 2OLD.CMD\r2" "0n"), 0);
    EXPECT_EQ(readFile(home + "/OLD.CMD"), firstLines);
}

TEST_F(Scenario, SwitchingBackClosesTheScriptAndANewSwitchStartsAnother) {
    writeConfig();
    EXPECT_EQ(run(" 2A.CMD\r22B.CMD\r0y"), 0);
    EXPECT_EQ(readFile(home + "/A.CMD"), firstLines);
    EXPECT_EQ(readFile(home + "/B.CMD"), firstLines + "K:\\TAPE.EXE UNLOAD\r\n");
}

TEST_F(Scenario, UnloadOnYesRunsTapeOnAClearedScreenThenPauses) {
    writeConfig();
    EXPECT_EQ(run(" 0y "), 0);
    ASSERT_EQ(term.starts.size(), 4u);
    EXPECT_EQ(term.starts[3].argv, (std::vector<std::string>{"TAPE.EXE", "UNLOAD"}));
    auto at = std::find(term.log.begin(), term.log.end(), "run TAPE.EXE UNLOAD");
    ASSERT_NE(at, term.log.end());
    EXPECT_EQ(*(at - 1), "clear");
    EXPECT_EQ(*(at + 1), "key  ");
    EXPECT_EQ(term.log.back(), "clear");
}

TEST_F(Scenario, AFailedSaveIsReportedAndTriedAgainAtTheNextSavePoint) {
    writeConfig();
    std::string path = home + "/KOVRANEX.CFG";
    int holder = open(path.c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    settingsChanged = 1;
    strcpy(settings.dumpFile, "C:\\NEW.DMP");
    term.type(" ");
    saveSettings();
    EXPECT_EQ(term.text(23, 0, 22), "DosOpen FAILED:  rc=32");
    EXPECT_EQ(term.text(24, 0, 23), "Press a key to continue");
    EXPECT_EQ(settingsChanged, 1);
    EXPECT_STREQ(savedSettings().dumpFile, "C:\\TAR_TAPE.DMP");
    close(holder);
    saveSettings();
    EXPECT_EQ(settingsChanged, 0);
    EXPECT_STREQ(savedSettings().dumpFile, "C:\\NEW.DMP");
}

TEST_F(Scenario, TerminationSavesAndClosesTheScript) {
    writeConfig();
    term.type(" 2T.CMD\r");
    // The key script runs out at the main menu, where a signal would come.
    char program[] = "kovranex";
    char* argv[] = {program, nullptr};
    EXPECT_THROW(kovranexMain(1, argv), platform::KeyScriptExhausted);
    EXPECT_EQ(scriptMode, 1);
    settingsChanged = 1;
    strcpy(settings.blockSize, "0");
    shellTerminate();
    EXPECT_EQ(scriptMode, 0);
    EXPECT_STREQ(savedSettings().blockSize, "0");
    EXPECT_EQ(readFile(home + "/T.CMD"), firstLines);
}
