// The backup options menu: its column-30 screen, the procedure question and
// the dump file name, changes and answers that change nothing, wrong keys.
#include <cstring>

#include "shell/console.h"
#include "shell/menus.h"
#include "tests/shell/scenario.h"

namespace {

// Drives backupOptionsMenu() with typed keys and checks the screens, tones and settings that
// result. runMenu() sets the menu position, queues the keys and runs the menu until it returns.
// Keys are numbered from 0 over the whole test, and screenAtKey(n) gives the screen on which key n
// was read, so an index must be recounted whenever a key string changes.
class BackupOptions : public Scenario {
protected:
    // The menu at depth 2, as key 6 of the Configure menu opens it.
    void runMenu(const std::string& keys) {
        // Depth and choices together give the number in the title: '1' and '6' at depth 2 show as
        // 1.6.
        menuDepth = 2;
        menuChoice[0] = '1';
        menuChoice[1] = '6';
        term.type(keys);
        try {
            backupOptionsMenu();
        } catch (const platform::KeyScriptExhausted&) {
            // A menu that asks for more keys than were typed would otherwise end the test with a
            // bare exception; the screen shows where it was waiting.
            ADD_FAILURE() << "the key script ran out; the screen:\n" << dump(term.screen);
        }
        menuDepth = 0;
    }
};

// Indexed by settings.backupProcedure, which counts from 0, while the question counts from 1: key
// 4 stores 3 and shows procedures[3].
const char* const procedures[4] = {
    "Based on date: First, Incremental, (...)",
    "Based on date: First, Second, (...)",
    "Based on archive bit: First, Incremental, (...)",
    "Based on archive bit: First, Second, (...)",
};

}  // namespace

TEST_F(BackupOptions, TheScreenAndTheProcedureQuestion) {
    setDefaultSettings();
    runMenu(
        "1"
        "3"
        "0");  // the procedure in force: silent
    const platform::Screen s = screenAtKey(0);
    EXPECT_EQ(s.text(2, 0, 22), "1.6     Backup Options");
    EXPECT_EQ(s.text(2, 30, 13), "Current Value");
    EXPECT_EQ(s.text(4, 4, 26), "1 - Backup Procedure      ");
    // The default procedure is index 2. Its text has 47 characters, and the width of 48 includes
    // one blank after it.
    EXPECT_EQ(s.text(4, 30, 48), std::string(procedures[2]) + " ");
    EXPECT_EQ(s.text(5, 4, 26), "2 - Dump File Name        ");
    EXPECT_EQ(s.text(5, 30, 16), "C:\\TAR_TAPE.DMP ");
    EXPECT_EQ(s.text(14, 8, 56), "Enter your choice (1,2,0=Exit Configure Backup Options):");
    EXPECT_EQ(s.cursorRow, 14);
    // The prompt fills columns 8 to 63 and the cursor stands after two blanks, at 66.
    EXPECT_EQ(s.cursorCol, 66);

    const platform::Screen q = screenAtKey(1);
    EXPECT_EQ(q.text(16, 0, 24), "Select Backup Procedure:");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(q.text(17 + i, 4, 4 + static_cast<int>(strlen(procedures[i])) + 1),
                  std::to_string(i + 1) + " - " + procedures[i] + " ");
    EXPECT_EQ(q.cursorRow, 16);
    EXPECT_EQ(q.cursorCol, 26);
    // Key 3 picks index 2, which is already stored, so there is neither a tone nor a change mark.
    EXPECT_EQ(successTones(), 0);
    EXPECT_EQ(settingsChanged, 0);

    // An empty dump file name shows nothing.
    settings.dumpFile[0] = '\0';
    runMenu("0");
    // The first run used keys 0 to 2 and the numbering goes on, so the single key of the second
    // run is number 3.
    EXPECT_EQ(screenAtKey(3).text(5, 30, 31), std::string(31, ' '));
}

TEST_F(BackupOptions, OnlyANewAnswerChangesTonesAndMarks) {
    setDefaultSettings();
    const std::string keys =
        "14"                   // procedure 3: a change
        "14"                   // as stored
        "2\r"                  // Enter alone
        "2C:\\TAR_TAPE.DMP\r"  // as stored
        "2D:\\NIGHT.DMP\r"     // a change
        "0";
    runMenu(keys);
    // The new text has 42 characters; the two blanks after it show that the longer old text was
    // wiped.
    EXPECT_EQ(screenAtKey(2).text(4, 30, 44), std::string(procedures[3]) + "  ");
    EXPECT_EQ(screenAtKey(5).text(16, 0, 25), "Enter new Dump File Name:");
    EXPECT_EQ(screenAtKey(5).cursorCol, 27);
    EXPECT_EQ(screenAtKey(keys.size() - 1).text(5, 30, 16), "D:\\NIGHT.DMP    ");
    EXPECT_EQ(successTones(), 2);
    // Two changes were made but the value is 1: this is a mark, not a counter.
    EXPECT_EQ(settingsChanged, 1);
    EXPECT_EQ(settings.backupProcedure, 3);
    EXPECT_STREQ(settings.dumpFile, "D:\\NIGHT.DMP");
}

TEST_F(BackupOptions, WrongKeysChangeNothing) {
    setDefaultSettings();
    // Queued before runMenu() adds its own keys, because the function key cannot be part of a
    // string. The order read is 1, 5, blank, 1, function key, blank, 9, 0.
    term.type(
        "15 "
        "1");
    term.functionKey();
    runMenu(
        " "
        "9"
        "0");
    // Key 2 is the blank that ends the pause after the wrong answer 5. The next key 1 opens the
    // question afresh, so a wrong answer leads back to the menu.
    EXPECT_EQ(screenAtKey(2).text(23, 0, 39), "Response must be '1', '2', '3', or '4'.");
    EXPECT_EQ(screenAtKey(2).text(24, 0, 23), "Press a key to continue");
    EXPECT_EQ(screenAtKey(5).text(23, 0, 39), "Response must be '1', '2', '3', or '4'.");
    EXPECT_EQ(screenAtKey(7).text(23, 0, 39), std::string(39, ' '));  // the menu key alone: the tone
    // One each for the 5, the function key and the 9.
    EXPECT_EQ(errorTones(), 3);
    EXPECT_EQ(successTones(), 0);
    EXPECT_EQ(settingsChanged, 0);
    EXPECT_EQ(settings.backupProcedure, 2);
}
