// The TAPE Utility Menu: every item in both modes, the erase and tape mark
// confirmations, the tape directory file, and counts passed as typed.
#include <algorithm>
#include <fstream>

#include "tests/shell/command_block.h"
#include "tests/shell/scenario.h"

namespace {

// What a new script holds before a menu adds to it, given the block size 512 in the test
// configuration.
const std::string scriptStart = "ECHO OFF\r\nK:\\TAPE.EXE LOAD\r\nK:\\TAPE.EXE BLOCKSIZE 512\r\n";
// The 38 characters of the notice and 17 blanks make the 55 columns compared, so remains of a
// longer text would be found.
const std::string notice = "Command has been written to .CMD file." + std::string(17, ' ');
// Ends the start-up pause, then picks main menu item 2 and names the script. These are 13 keys, so
// the first key typed after them is key 13.
const std::string openScript = " 2D:\\RUN.CMD\r";

struct TapeCase {
    const char* keys;  // typed in the utility menu, up to and with the answer before the pause
    // Expected words of the started program. Items 4 and 5 carry the full path as the first word,
    // the fixed commands only TAPE.EXE.
    std::vector<std::string> argv;
    const char* block;  // the formatted block, or "" for a fixed one
    const char* line;   // the script line after "K:\TAPE.EXE "
};

void PrintTo(const TapeCase& c, std::ostream* os) { *os << c.line; }

class TapeItems : public Scenario, public ::testing::WithParamInterface<TapeCase> {};

TEST_P(TapeItems, ExecuteModeRunsTapeOnAClearedScreenThenPauses) {
    const TapeCase& c = GetParam();
    writeConfig();
    // After the item's keys, the blank ends the pause, the first "0" leaves the utility menu and
    // the second the main menu.
    EXPECT_EQ(run(std::string(" 8") + c.keys + " 00n"), 0);
    // Must hold before entry 3 is read below: the three start-up programs take entries 0 to 2.
    ASSERT_EQ(startedAfterStartup().size(), 1u);
    EXPECT_EQ(term.starts[3].argv, c.argv);
    EXPECT_EQ(term.starts[3].file, kit + "/TAPE.EXE");
    if (*c.block) {
        EXPECT_EQ(lastBlock(), c.block);
    }
    auto last =
        std::find_if(term.log.rbegin(), term.log.rend(), [](const std::string& e) { return e.rfind("run ", 0) == 0; });
    ASSERT_NE(last, term.log.rend());
    // base() of a reverse iterator points one past the entry it found, so one step back gives the
    // last "run" entry itself.
    auto runEntry = last.base() - 1;
    EXPECT_EQ(runEntry[-1], "clear");
    EXPECT_EQ(runEntry[1], "key  ");  // the pause
    // the utility menu again, not the main menu
    size_t menuAgain = 2 + strlen(c.keys) + 1;
    EXPECT_EQ(screenAtKey(menuAgain).text(2, 0, 25), "8       TAPE Utility Menu");
    EXPECT_EQ(errorTones(), 0);
}

TEST_P(TapeItems, ScriptModeWritesTheLineAndTheNotice) {
    const TapeCase& c = GetParam();
    writeConfig();
    EXPECT_EQ(run(openScript + "8" + c.keys + " 00n"), 0);
    EXPECT_TRUE(startedAfterStartup().empty());
    // the erase case answers the directory question N: only the ERASE line
    EXPECT_EQ(readFile(data + "/RUN.CMD"), scriptStart + "K:\\TAPE.EXE " + c.line + "\r\n");
    // The script keys, the "8" and the item's keys come before the pause: for item "1" that is 13
    // + 1 + 1 = 15.
    size_t pause = openScript.size() + 1 + strlen(c.keys);
    EXPECT_EQ(screenAtKey(pause).text(23, 0, 55), notice);
    EXPECT_EQ(screenAtKey(pause).text(24, 0, 23), "Press a key to continue");
}

INSTANTIATE_TEST_SUITE_P(
    EveryItem, TapeItems,
    ::testing::Values(TapeCase{"1", {"TAPE.EXE", "RET"}, "", "RET"}, TapeCase{"2", {"TAPE.EXE", "REW"}, "", "REW"},
                      TapeCase{"3yn", {"TAPE.EXE", "ERASE"}, "", "ERASE"},
                      TapeCase{"412\r", {"K:\\TAPE.EXE", "FILE", "12"}, "K:\\TAPE.EXE|FILE 12", "FILE 12"},
                      TapeCase{"5-3\r", {"K:\\TAPE.EXE", "BLOCK", "-3"}, "K:\\TAPE.EXE|BLOCK -3", "BLOCK -3"},
                      TapeCase{"6", {"TAPE.EXE", "END"}, "", "END"}, TapeCase{"7", {"TAPE.EXE", "TELL"}, "", "TELL"},
                      TapeCase{"8y", {"TAPE.EXE", "MARK"}, "", "MARK"}));

TEST_F(Scenario, TapeMenuScreenAndWrongKey) {
    writeConfig();
    EXPECT_EQ(run(" 8x00n"), 0);
    const auto& menu = screenAtKey(2);
    EXPECT_EQ(menu.text(2, 0, 25), "8       TAPE Utility Menu");
    // The value column has no heading here, as this menu has no values to show.
    EXPECT_EQ(menu.text(2, 48, 13), std::string(13, ' '));
    const char* items[] = {"1 - Retension tape",
                           "2 - Rewind tape",
                           "3 - Erase tape",
                           "4 - Position tape by file mark",
                           "5 - Position tape by block",
                           "6 - Position tape to end of data",
                           "7 - Tell current tape position",
                           "8 - Write a tape mark"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(menu.text(4 + i, 4, static_cast<int>(strlen(items[i]))), items[i]);
    EXPECT_EQ(menu.text(14, 8, 56), "Enter your choice (1,2,3,4,5,6,7,8,0=Exit Utility Menu):");
    EXPECT_EQ(menu.cursorRow, 14);
    EXPECT_EQ(menu.cursorCol, 66);
    EXPECT_EQ(errorTones(), 1);
    EXPECT_TRUE(startedAfterStartup().empty());
}

TEST_F(Scenario, TapeEraseBothYesInScriptModeWritesTheDirectoryEraseFirstAndKeepsTheFile) {
    writeConfig();
    std::ofstream(home + "/TAR_TAPE.DIR") << "directory";
    EXPECT_EQ(run(openScript + "83yY 00n"), 0);
    // Keys 13 to 15 are "8", "3" and the first y, so key 16 is the answer to the second question,
    // read with both questions on the screen.
    const auto& second = screenAtKey(openScript.size() + 3);
    EXPECT_EQ(second.text(16, 0, 44), "Erase Tape???  Do you really mean it?  (Y/N)");
    EXPECT_EQ(second.text(17, 0, 44), "Erase the tape directory file also???  (Y/N)");
    EXPECT_EQ(second.cursorRow, 17);
    EXPECT_EQ(second.cursorCol, 46);
    EXPECT_EQ(readFile(data + "/RUN.CMD"), scriptStart + "ERASE C:\\TAR_TAPE.DIR\r\nK:\\TAPE.EXE ERASE\r\n");
    // In script mode the yes only writes an ERASE line; the file itself is deleted when the script
    // is run.
    EXPECT_TRUE(exists(home + "/TAR_TAPE.DIR"));
    EXPECT_EQ(screenAtKey(openScript.size() + 4).text(23, 0, 55), notice);
}

TEST_F(Scenario, TapeEraseBothYesInExecuteModeDeletesTheDirectoryFileBeforeTheErase) {
    writeConfig();
    std::ofstream(home + "/TAR_TAPE.DIR") << "directory";
    // Starts as true so that the test also fails if no ERASE is ever started and the hook never
    // sets it.
    bool fileAtErase = true;
    term.onStart = [&](const platform::ChildRequest& r) {
        if (r.argv.size() == 2 && r.argv[1] == "ERASE") fileAtErase = exists(home + "/TAR_TAPE.DIR");
    };
    EXPECT_EQ(run(" 83yy 00n"), 0);
    // TAPE.EXE is the one program started: the directory file is deleted without a program of its
    // own.
    EXPECT_EQ(startedAfterStartup(), (std::vector<std::vector<std::string>>{{"TAPE.EXE", "ERASE"}}));
    EXPECT_FALSE(fileAtErase);
}

TEST_F(Scenario, TapeEraseWithoutTapeDirectoryAsksOnceAndLeavesTheFile) {
    // An empty option means that no tape directory is kept, and that takes the second question
    // away even though the file exists.
    writeConfig("KOVRANEX.CFG", [](Settings& s) { s.tapeDirectoryOption[0] = '\0'; });
    std::ofstream(home + "/TAR_TAPE.DIR") << "directory";
    EXPECT_EQ(run(" 83y 00n"), 0);  // the blank is the pause, not a second answer
    EXPECT_EQ(screenAtKey(4).text(24, 0, 23), "Press a key to continue");
    EXPECT_EQ(startedAfterStartup(), (std::vector<std::vector<std::string>>{{"TAPE.EXE", "ERASE"}}));
    EXPECT_TRUE(exists(home + "/TAR_TAPE.DIR"));
}

TEST_F(Scenario, TapeEraseAnsweredNoReturnsToTheMenuWithoutPause) {
    writeConfig();
    EXPECT_EQ(run(" 83n00n"), 0);
    // Key 4 is the "0" that leaves the menu. Had there been a pause, it would have taken that key
    // and the rest of the script would be off by one.
    EXPECT_EQ(screenAtKey(4).text(2, 8, 17), "TAPE Utility Menu");  // the menu again, not a pause
    EXPECT_EQ(screenAtKey(4).cursorCol, 66);
    EXPECT_EQ(screenAtKey(4).text(24, 0, 23), std::string(23, ' '));
    EXPECT_TRUE(startedAfterStartup().empty());
    EXPECT_EQ(errorTones(), 0);
}

TEST_F(Scenario, TapeMarkAnsweredNoClearsAndPausesButRunsNothing) {
    writeConfig();
    EXPECT_EQ(run(" 88n 00n"), 0);
    EXPECT_EQ(screenAtKey(3).text(16, 0, 61), "Write a tape mark on the tape at the current position?  (Y/N)");
    EXPECT_EQ(screenAtKey(3).cursorCol, 63);
    auto answer = std::find(term.log.begin(), term.log.end(), "key n");
    // If "key n" is not in the log the distance is 0 and the test stops here, before answer[1] and
    // answer[2] would read past the end.
    ASSERT_GE(term.log.end() - answer, 3);
    EXPECT_EQ(answer[1], "clear");
    // The refusal still clears the screen and pauses, unlike the refused erase, so the blank after
    // "n" is needed.
    EXPECT_EQ(answer[2], "key  ");
    EXPECT_EQ(screenAtKey(4).text(24, 0, 23), "Press a key to continue");
    EXPECT_EQ(screenAtKey(4).text(16, 0, 61), std::string(61, ' '));
    EXPECT_TRUE(startedAfterStartup().empty());
}

TEST_F(Scenario, TapeEmptyCountIsPassedAsTheEmptyText) {
    writeConfig();
    // The first half runs in execute mode. The second opens a script, and substr(1) drops the
    // blank because the start-up pause is already over.
    EXPECT_EQ(run(" 84\r 0" + openScript.substr(1) + "84\r 00n"), 0);
    EXPECT_EQ(screenAtKey(3).text(16, 0, 40), "Move how many files? (negative=backward)");
    EXPECT_EQ(screenAtKey(3).cursorCol, 42);
    EXPECT_EQ(term.starts[3].argv, (std::vector<std::string>{"K:\\TAPE.EXE", "FILE"}));
    // The formatted text keeps the blank after FILE, while splitting it into words gives no third,
    // empty word. The script line keeps the blank too.
    EXPECT_EQ(lastBlock(), "K:\\TAPE.EXE|FILE ");
    EXPECT_EQ(lastLine(readFile(data + "/RUN.CMD")), "K:\\TAPE.EXE FILE \r\n");
}

TEST_F(Scenario, TapeBlockPromptAndNegativeCountInScriptMode) {
    writeConfig();
    EXPECT_EQ(run(openScript + "85-3\r 00n"), 0);
    // Keys 13 and 14 are "8" and "5", so the prompt is on the screen when the "-" is read as key
    // 15.
    EXPECT_EQ(screenAtKey(openScript.size() + 2).text(16, 0, 41), "Move how many blocks? (negative=backward)");
    EXPECT_EQ(screenAtKey(openScript.size() + 2).cursorCol, 43);
    EXPECT_EQ(lastLine(readFile(data + "/RUN.CMD")), "K:\\TAPE.EXE BLOCK -3\r\n");
}

}  // namespace
