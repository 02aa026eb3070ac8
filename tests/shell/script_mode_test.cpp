// Switching to GENERATE .CMD FILE and back, and the shutdown in both modes.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "shell/console.h"
#include "shell/emit.h"
#include "shell/startup.h"
#include "shell/text.h"
#include "tests/shell/scenario.h"

namespace {
// Checks the switch to script mode and back, what the script holds, and how the shutdown and the
// saving of settings behave around it. Most tests type a script name at the main menu through run
// and then read the script from its host directory. These three lines open every new script, so a
// file equal to them shows that nothing else was written. Tests that need the shell still open
// after the menu call kovranexMain themselves and let the key script run out.
const std::string firstLines = "ECHO OFF\r\nK:\\TAPE.EXE LOAD\r\nK:\\TAPE.EXE BLOCKSIZE 512\r\n";
}

TEST_F(Scenario, AnEmptyScriptNameLeavesTheModeAlone) {
    writeConfig();
    EXPECT_EQ(run(" 2\r0n"), 0);
    EXPECT_EQ(screenAtKey(2).text(16, 0, 24), "Enter name of .CMD file:");
    EXPECT_EQ(screenAtKey(2).cursorCol, 26);
    // Key 3 is the next menu key, so the empty name brought no message and no pause, and the item
    // still offers GENERATE.
    EXPECT_EQ(screenAtKey(3).text(5, 4, 43), "2 - Set KOVRANEX Mode to GENERATE .CMD FILE");
    EXPECT_EQ(screenAtKey(3).text(23, 0, 39), std::string(39, ' '));
}

TEST_F(Scenario, AScriptThatCannotBeOpenedIsReported) {
    writeConfig();
    EXPECT_EQ(run(" 2D:\\NO\\X.CMD\r 0n"), 0);
    // The directory NO does not exist on D:, so the script cannot be created. The line takes 12
    // keys, which makes key 14 the one that ends the pause.
    size_t pause = 2 + strlen("D:\\NO\\X.CMD\r");
    EXPECT_EQ(screenAtKey(pause).text(23, 0, 39), "File not found, using current settings.");
    EXPECT_EQ(scriptMode, 0);
}

TEST_F(Scenario, AScriptStartsWithThreeLinesAndEndsWithUnloadOnYes) {
    writeConfig();
    EXPECT_EQ(run(" 2NIGHT.CMD\r0y"), 0);
    size_t menu = 2 + strlen("NIGHT.CMD\r");
    EXPECT_EQ(screenAtKey(menu).text(5, 4, 43), "2 - Set KOVRANEX Mode to EXECUTE PROGRAM   ");
    // A name without a drive lands in the current directory of C:. In script mode the "y" adds the
    // UNLOAD line and does not start TAPE.EXE.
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
    // Far longer than the three lines, so old bytes left behind the new text would show in the
    // comparison.
    std::ofstream(home + "/OLD.CMD") << std::string(500, 'z');
    EXPECT_EQ(run(" 2OLD.CMD\r2"
                  "0n"),
              0);
    EXPECT_EQ(readFile(home + "/OLD.CMD"), firstLines);
}

TEST_F(Scenario, SwitchingBackClosesTheScriptAndANewSwitchStartsAnother) {
    writeConfig();
    // The "2" after the first name's return switches back and closes A.CMD; the next "2" asks for
    // a new name. The final "y" therefore writes UNLOAD to B.CMD alone.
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
    // The clear must come directly before the start and the pause key directly after it, so the
    // program's output stands alone until a key is pressed.
    EXPECT_EQ(*(at - 1), "clear");
    EXPECT_EQ(*(at + 1), "key  ");
    EXPECT_EQ(term.log.back(), "clear");
}

TEST_F(Scenario, AFailedSaveIsReportedAndTriedAgainAtTheNextSavePoint) {
    writeConfig();
    std::string path = home + "/KOVRANEX.CFG";
    int holder = open(path.c_str(), O_RDONLY);
    // A flock belongs to the open file and not to the process, so this lock also stops the shell's
    // own open of the same file within this process.
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    settingsChanged = 1;
    strcpy(settings.dumpFile, "C:\\NEW.DMP");
    term.type(" ");
    saveSettings();
    EXPECT_EQ(term.text(23, 0, 22), "DosOpen FAILED:  rc=32");
    EXPECT_EQ(term.text(24, 0, 23), "Press a key to continue");
    // The flag stays set after the failure. That is what makes the second saveSettings try again
    // once the lock is gone.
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
    // Called directly, because run would catch the exception and count it as a failure. The
    // exception leaves the shell with its script open, as the next check confirms.
    EXPECT_THROW(kovranexMain(1, argv), platform::KeyScriptExhausted);
    EXPECT_EQ(scriptMode, 1);
    settingsChanged = 1;
    strcpy(settings.blockSize, "0");
    // One call has to do both: save the changed settings and close the script.
    shellTerminate();
    EXPECT_EQ(scriptMode, 0);
    EXPECT_STREQ(savedSettings().blockSize, "0");
    EXPECT_EQ(readFile(home + "/T.CMD"), firstLines);
}

// The configuration file and the script are never one file, however named.
TEST_F(Scenario, AScriptNamedLikeTheConfigurationFileIsRefused) {
    writeConfig();
    // Makes the configuration file reachable by another name on another drive, so comparing names
    // alone would not find the match.
    ASSERT_EQ(symlink((home + "/KOVRANEX.CFG").c_str(), (data + "/ALIAS.CMD").c_str()), 0);
    const std::string before = readFile(home + "/KOVRANEX.CFG");
    // The last name passes through a directory X that does not exist, and must still be
    // recognised.
    for (const char* name : {"KOVRANEX.CFG", "C:\\KOVRANEX.CFG", "D:\\ALIAS.CMD", "C:\\X\\..\\KOVRANEX.CFG"}) {
        SCOPED_TRACE(name);
        resetShellState();
        // Drops the recorded keys, screens and tones so the numbers below start from 0 for each
        // name. The object stays where it is, so the backend pointer set in SetUp remains valid.
        term = platform::TestBackend{};
        EXPECT_EQ(run(std::string(" 2") + name + "\r 0n"), 0);
        size_t pause = 2 + strlen(name) + 1;
        EXPECT_EQ(screenAtKey(pause).text(23, 0, 66),
                  "That is the configuration file; the .CMD file must be another one.");
        EXPECT_EQ(screenAtKey(pause + 1).text(5, 4, 43), "2 - Set KOVRANEX Mode to GENERATE .CMD FILE");
        EXPECT_EQ(errorTones(), 1);
        EXPECT_EQ(readFile(home + "/KOVRANEX.CFG"), before);
    }
}

TEST_F(Scenario, TheOpenScriptCannotBecomeTheConfigurationFile) {
    writeConfig();
    // In GENERATE .CMD FILE mode, Configure item 3 names the script; then
    // back to EXECUTE PROGRAM, a change, and the end saves.
    const std::string keys =
        " 2D:\\RUN.CMD\r"
        "13D:\\X\\..\\RUN.CMD\r "
        "2E.EXE\r0"
        "2"
        "0n";
    EXPECT_EQ(run(keys), 0);
    // 31 keys come before the pause: 13 up to the script name's return, "13" for the menus, and 16
    // for the second name with its return.
    size_t pause = strlen(" 2D:\\RUN.CMD\r13D:\\X\\..\\RUN.CMD\r");
    EXPECT_EQ(screenAtKey(pause).text(23, 0, 68),
              "That is the .CMD file in use; the configuration file stays as it is.");
    EXPECT_EQ(screenAtKey(pause + 1).text(6, 48, 13), "KOVRANEX.CFG ");
    EXPECT_STREQ(configFileName, "KOVRANEX.CFG");
    EXPECT_EQ(readFile(data + "/RUN.CMD"), firstLines);
    // The change made after the refusal goes to the old configuration file, and the script above
    // keeps just its three lines.
    EXPECT_STREQ(savedSettings().editorPath, "E.EXE");
}

TEST_F(Scenario, ASaveWhileTheScriptIsTheConfigurationFileIsRefused) {
    writeConfig();
    term.type(" 2D:\\RUN.CMD\r");
    char program[] = "kovranex";
    char* argv[] = {program, nullptr};
    EXPECT_THROW(kovranexMain(1, argv), platform::KeyScriptExhausted);
    ASSERT_EQ(scriptMode, 1);
    // However it came to be named so, the script is not written over.
    copyText(configFileName, sizeof configFileName, "D:\\RUN.CMD");
    settingsChanged = 1;
    term.type(" ");
    saveSettings();
    EXPECT_EQ(term.text(23, 0, 50), "DosOpen FAILED:  rc=32 (in use by another program)");
    // A refused save keeps the change pending, as a failed one does.
    EXPECT_EQ(settingsChanged, 1);
    closeScript();
    EXPECT_EQ(readFile(data + "/RUN.CMD"), firstLines);
}

TEST_F(Scenario, AScriptOfAnotherProgramIsNotWrittenAndNotCut) {
    writeConfig();
    std::ofstream(home + "/HELD.CMD") << "ECHO OFF\r\nK:\\TAPE.EXE REW\r\n";
    int holder = open((home + "/HELD.CMD").c_str(), O_RDONLY);
    // Even a shared lock, which lets others read, must keep the shell from taking the file as its
    // script.
    ASSERT_EQ(flock(holder, LOCK_SH), 0);  // a kovranex-run running it
    EXPECT_EQ(run(" 2HELD.CMD\r 0n"), 0);
    EXPECT_EQ(scriptMode, 0);
    // Intact contents show that the file is cut only after its lock is won; cutting it on opening
    // would have emptied it before the refusal.
    EXPECT_EQ(readFile(home + "/HELD.CMD"), "ECHO OFF\r\nK:\\TAPE.EXE REW\r\n");
    close(holder);
}
