// The tape format options menu: its screen, the block size in both modes,
// the blocking factor, the six switches and the tape directory file name.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "config_menus/blocking_factor.h"
#include "shell/console.h"
#include "shell/emit.h"
#include "shell/menus.h"
#include "tests/shell/command_block.h"
#include "tests/shell/scenario.h"

namespace {

// The lines a new script opens with under the standard test configuration; a test appends the
// lines its own keys should add and compares the whole file.
const std::string scriptStart = "ECHO OFF\r\nK:\\TAPE.EXE LOAD\r\nK:\\TAPE.EXE BLOCKSIZE 512\r\n";

// Gives two ways to reach the menu. runMenu() calls it directly on the current settings, which
// suits tests of fields and screens; tests that need the script file, started programs or the
// saved configuration go through run() and reach it with the keys "14". Screens and tones add up
// over several runMenu() calls in one test, so key numbers carry on from one call to the next.
class TapeFormat : public Scenario {
protected:
    // The menu at depth 2, as key 4 of the Configure menu opens it.
    void runMenu(const std::string& keys) {
        menuDepth = 2;
        // The two choices and the depth give the heading its number, "1.4".
        menuChoice[0] = '1';
        menuChoice[1] = '4';
        term.type(keys);
        try {
            tapeFormatMenu();
        } catch (const platform::KeyScriptExhausted&) {
            // A menu that asks for more keys than were typed ends here as a failure with its last
            // screen, and the depth is still set back below.
            ADD_FAILURE() << "the key script ran out; the screen:\n" << dump(term.screen);
        }
        menuDepth = 0;
    }
};

}  // namespace

TEST_F(TapeFormat, TheScreenShowsEveryValueInItsForm) {
    setDefaultSettings();
    // These are keys 0 and 1; the later runMenu("0") calls in this test read keys 2 and 3.
    runMenu("x0");  // a key without item: the error tone alone
    const platform::Screen s = screenAtKey(0);
    EXPECT_EQ(s.text(2, 0, 29), "1.4     Configure Tape Format");
    EXPECT_EQ(s.text(2, 48, 13), "Current Value");
    const char* const items[] = {
        "1 - Tape Blocksize",
        "2 - Blocking factor for tape archive",
        "3 - Compress Archive",
        "4 - Preserve Absolute Paths",
        "5 - Include EAs, Hidden, and System Files",
        "6 - Save Created/Accessed Time Stamps",
        "7 - Allow Multi-volume archives",
        "8 - Create/Maintain a Tape Directory File",
        "9 - Tape Directory File Name",
    };
    // The comparison takes 44 columns, the blanks after each text included, so leftovers between
    // an item and its value would show.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(s.text(4 + i, 4, 44), std::string(items[i]).append(44 - strlen(items[i]), ' '));
    EXPECT_EQ(s.text(4, 48, 4), "512 ");
    EXPECT_EQ(s.text(5, 48, 14), "(use default) ");
    const char* const defaults[] = {"NO ", "YES", "YES", "YES", "YES", "YES"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.text(6 + i, 48, 3), defaults[i]) << "row " << 6 + i;
    EXPECT_EQ(s.text(12, 48, 16), "C:\\TAR_TAPE.DIR ");
    EXPECT_EQ(s.text(14, 8, 67), "Enter your choice (1,2,3,4,5,6,7,8,9,0=Exit Configure Tape Format):");
    EXPECT_EQ(s.cursorRow, 14);
    // The prompt starts at column 8 and is 67 characters long, and the cursor stands two columns
    // after its end: 8 + 67 + 2 = 77.
    EXPECT_EQ(s.cursorCol, 77);
    // Row 23 stays blank after the wrong key: in this menu it brings no message and no pause,
    // unlike a wrong answer to one of its questions.
    EXPECT_EQ(screenAtKey(1).text(23, 0, 40), std::string(40, ' '));
    EXPECT_EQ(errorTones(), 1);

    // Only "0" shows as VARIABLE; a switch holding anything but its exact
    // word shows NO; an empty file name shows nothing.
    strcpy(settings.blockSize, "0");
    strcpy(settings.blockingFactor, "20");
    strcpy(settings.compressOption, "-z");
    // "-p" is the word of the extended attributes switch; the time stamps switch needs "-pp", so
    // row 9 must show NO although the field is not empty.
    strcpy(settings.timeStampsOption, "-p");
    settings.tapeDirectoryFile[0] = '\0';
    runMenu("0");
    EXPECT_EQ(screenAtKey(2).text(4, 48, 9), "VARIABLE ");
    EXPECT_EQ(screenAtKey(2).text(5, 48, 14), "20" + std::string(12, ' '));
    EXPECT_EQ(screenAtKey(2).text(6, 48, 3), "YES");
    EXPECT_EQ(screenAtKey(2).text(9, 48, 3), "NO ");
    EXPECT_EQ(screenAtKey(2).text(12, 48, 32), std::string(32, ' '));
    strcpy(settings.blockSize, "2048");
    runMenu("0");
    // The five blanks after "2048" check that the longer "VARIABLE" is not left showing through.
    EXPECT_EQ(screenAtKey(3).text(4, 48, 9), "2048     ");
}

struct FactorCase {
    const char* typed;
    bool accepted;
    const char* stored;  // the text after the conversion; "" is the default
};

TEST(BlockingFactor, TheLeadingNumberBecomesPlainDigitsOrTheDefault) {
    // Three outcomes: 1 to 999 is stored without sign or leading zeros, so "007" gives "7". Zero,
    // a negative number or no number at all gives the empty text, which means the default.
    // Anything above 999 is refused and the old text stays. It is the value that counts, not the
    // length: "0001000" is refused, while "-5000" is accepted as the default.
    const FactorCase cases[] = {
        {"20", true, "20"},       {"020", true, "20"},       {"007", true, "7"},
        {"7", true, "7"},         {"+8", true, "8"},         {"999", true, "999"},
        {"0", true, ""},          {"-5", true, ""},          {"-5000", true, ""},
        {"   12abc", true, "12"}, {"\t3", true, "3"},        {"abc", true, ""},
        {"", true, ""},           {"   ", true, ""},         {"+-4", true, ""},
        {"1000", false, "old"},   {"0001000", false, "old"}, {"99999999999999999999999", false, "old"},
    };
    for (const auto& c : cases) {
        // Four bytes hold three digits and the terminator, which is why 999 is the limit. "old" is
        // there to show that a refusal writes nothing.
        char text[4] = "old";
        EXPECT_EQ(blockingFactorText(c.typed, text, sizeof text), c.accepted) << '"' << c.typed << '"';
        EXPECT_STREQ(text, c.stored) << '"' << c.typed << '"';
    }
}

TEST_F(TapeFormat, TheBlockingFactorChangesOnlyOnANewValueAndRefusesAboveTheField) {
    setDefaultSettings();
    const std::string keys =
        "2007\r"  // 7, a change
        "27\r"    // as stored
        "2\r"     // Enter alone
        "21000\r"
        " "       // refused, the pause
        "2abc\r"  // the default, a change
        "2-3\r"   // the default again: silent
        "0";
    // The first character of each piece picks item 2 and the rest is the answer, so "2007" types
    // "007" and "21000" types "1000".
    runMenu(keys);
    EXPECT_EQ(screenAtKey(1).text(16, 0, 59), "Enter new Blocking factor for tape archive (0=use default):");
    EXPECT_EQ(screenAtKey(1).cursorCol, 61);
    // The value and the blanks that clear "(use default)", written out: a
    // literal plus a std::string temporary draws GCC 12's false -Wrestrict.
    const std::string seven = "7             ";
    // Keys 0 to 4 are "2007" and Enter, so key 5 is read with the menu showing the new value.
    EXPECT_EQ(screenAtKey(5).text(5, 48, 14), seven);
    // Adds up the keys before the blank, 5 + 3 + 2 + 6 = 16, which makes key 16 the one that ends
    // the refusal's pause.
    size_t pause = std::string(
                       "2007\r"
                       "27\r"
                       "2\r"
                       "21000\r")
                       .size();
    EXPECT_EQ(screenAtKey(pause).text(23, 0, 34), "Blocking factor must be 1 to 999. ");
    EXPECT_EQ(screenAtKey(pause).text(24, 0, 23), "Press a key to continue");
    // Still 7: neither Enter alone nor the refused 1000 touched the stored value. Enter alone is
    // not taken as the empty text that the conversion would turn into the default.
    EXPECT_EQ(screenAtKey(pause + 1).text(5, 48, 14), seven);
    EXPECT_EQ(screenAtKey(keys.size() - 1).text(5, 48, 14), "(use default) ");
    // One tone for the change to 7 and one for the change to the default; the repeated values are
    // silent.
    EXPECT_EQ(successTones(), 2);
    EXPECT_EQ(errorTones(), 1);
    // A flag, not a count: it is 1 after two changes.
    EXPECT_EQ(settingsChanged, 1);
    EXPECT_STREQ(settings.blockingFactor, "");
}

TEST_F(TapeFormat, ABlockSizeChangeIsWrittenToTheScriptAndTheSizeInForceWritesNothing) {
    writeConfig();
    // main menu 2 with a script name, Configure, tape format; 1024, 1024
    // again, variable, a wrong key with its pause; leave both menus
    EXPECT_EQ(run(" 2S.CMD\r"
                  "14"
                  "12"
                  "12"
                  "13"
                  "14 "
                  "00"
                  "0n"),
              0);
    // The index of the answer to the first block size question: the blank and "2", the six keys of
    // the script name, then "1", "4" and "1" come before it, 2 + 6 + 3 = 11.
    size_t question = 2 + strlen("S.CMD\r") + 3;
    const platform::Screen& q = screenAtKey(question);
    EXPECT_EQ(q.text(16, 0, 22), "Enter tape block size:");
    EXPECT_EQ(q.text(17, 4, 7), "1 - 512");
    EXPECT_EQ(q.text(18, 4, 8), "2 - 1024");
    EXPECT_EQ(q.text(19, 4, 12), "3 - VARIABLE");
    EXPECT_EQ(q.cursorRow, 16);
    EXPECT_EQ(q.cursorCol, 24);
    // Seven keys on, at 18, is the blank after the wrong answer "4".
    EXPECT_EQ(screenAtKey(question + 7).text(23, 0, 34), "Response must be '1', '2', or '3'.");
    // VARIABLE is passed on as block size 0. The second 1024 adds no line, since it is already in
    // force.
    EXPECT_EQ(readFile(home + "/S.CMD"), scriptStart + "K:\\TAPE.EXE BLOCKSIZE 1024\r\nK:\\TAPE.EXE BLOCKSIZE 0\r\n");
    // Still the three start-up programs: in script mode the changes are written and not run.
    EXPECT_EQ(term.starts.size(), 3u);
    EXPECT_EQ(successTones(), 2);
    EXPECT_EQ(errorTones(), 1);
    EXPECT_STREQ(savedSettings().blockSize, "0");
}

TEST_F(TapeFormat, ABlockSizeChangeRunsTapeAtOnceInExecuteMode) {
    writeConfig();
    // 512 as in force, then 1024 and the pause after the program
    EXPECT_EQ(run(" 14"
                  "11"
                  "12 "
                  "00"
                  "0n"),
              0);
    ASSERT_EQ(startedAfterStartup().size(), 1u);
    // Entries 0 to 2 are the start-up programs, so the program run from the menu is entry 3.
    EXPECT_EQ(term.starts[3].argv, (std::vector<std::string>{"TAPE.EXE", "BLOCKSIZE", "1024"}));
    EXPECT_EQ(term.starts[3].file, kit + "/TAPE.EXE");
    EXPECT_EQ(lastBlock(), "TAPE.EXE|BLOCKSIZE 1024");
    auto at = std::find(term.log.begin(), term.log.end(), "run TAPE.EXE BLOCKSIZE 1024");
    ASSERT_NE(at, term.log.end());
    // The neighbours in the log prove the order: the screen is cleared, TAPE.EXE runs, then a
    // blank is read for the pause.
    EXPECT_EQ(*(at - 1), "clear");
    EXPECT_EQ(*(at + 1), "key  ");
    EXPECT_EQ(screenAtKey(7).text(24, 0, 23), "Press a key to continue");
    EXPECT_EQ(successTones(), 1);  // the size in force sounded nothing
    EXPECT_STREQ(savedSettings().blockSize, "1024");
}

struct SwitchCase {
    char key;
    // Where the switch's text sits in Settings, so that one loop can reach all six fields.
    size_t offset;
    const char* word;
    const char* question;
    const char* yesLine;
    const char* noLine;
};

TEST_F(TapeFormat, TheSixSwitchesChangeOnlyTheirFieldAndOnlyOnANewAnswer) {
    const SwitchCase cases[] = {
        {'3', offsetof(Settings, compressOption), "-z", "Compress Archive?  (Y/N):", "Y - YES, compress archive.",
         "N - NO, do not compress archive."},
        {'4', offsetof(Settings, absolutePathsOption), "-P", "Preserve Absolute Paths?  (Y/N):",
         "Y - YES, preserve absolute paths.", "N - NO, do not preserve absolute paths."},
        {'5', offsetof(Settings, extendedAttributesOption), "-p", "Include EAs, Hidden, and System files?  (Y/N):",
         "Y - YES, include EAs, etc.", "N - NO, do not include EAs, etc."},
        {'6', offsetof(Settings, timeStampsOption), "-pp",
         "Save Created/Accessed Time Stamps?  (Y/N):", "Y - YES, save time stamps.", "N - NO, do not save time stamps"},
        {'7', offsetof(Settings, multiVolumeOption), "-M", "Allow multi-volume archives?  (Y/N):",
         "Y - YES, allow multi-volume archives.", "N - NO, do not allow multi-volume archives."},
        {'8', offsetof(Settings, tapeDirectoryOption), "-D", "Create/Maintain a Tape Directory File?  (Y/N):",
         "Y - YES, create/maintain a Tape Directory.      (Allows QFA)",
         "N - NO, do not create/maintain a Tape Directory."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("item ") + c.key);
        // Clearing the recorded screens and tones makes key numbers and tone counts start at 0
        // again for each switch.
        term.screensAtRead.clear();
        term.tones.clear();
        setDefaultSettings();
        settingsChanged = 0;
        char* field = reinterpret_cast<char*>(&settings) + c.offset;
        // Forces the switch on whatever its default, since Compress Archive starts as NO. The copy
        // taken next is therefore the state that the last Y must restore.
        strcpy(field, c.word);
        const Settings before = settings;
        // Item 3 stands on row 6 and each later item one row lower, so item 8 is on row 11.
        const int row = 6 + (c.key - '3');
        const std::string key(1, c.key);

        // On: Y is silent, a wrong key is refused.
        runMenu(key + "Y" + key + "x " + "0");
        const platform::Screen& q = screenAtKey(1);
        int cells = static_cast<int>(strlen(c.question));
        EXPECT_EQ(q.text(16, 0, cells), c.question);
        EXPECT_EQ(q.text(17, 4, static_cast<int>(strlen(c.yesLine))), c.yesLine);
        EXPECT_EQ(q.text(18, 4, static_cast<int>(strlen(c.noLine))), c.noLine);
        EXPECT_EQ(q.cursorCol, cells + 2);
        // The keys are item, Y, item, x, blank, 0, so the blank that ends the refusal's pause is
        // key 4.
        EXPECT_EQ(screenAtKey(4).text(23, 0, 30), "Response must be 'Y', or 'N'. ");
        EXPECT_EQ(screenAtKey(4).text(24, 0, 23), "Press a key to continue");
        EXPECT_EQ(successTones(), 0);
        EXPECT_EQ(errorTones(), 1);
        EXPECT_EQ(settingsChanged, 0);

        // N turns it off (only the first byte), n again is silent, y turns
        // it back on, Y again is silent.
        runMenu(key + "N" + key + "n" + key + "y" + key + "Y" + "0");
        // The first run used keys 0 to 5 and this one starts at key 6. Keys 8, 10 and 12 are the
        // item key after N, n and y, read with the menu showing the result.
        EXPECT_EQ(screenAtKey(8).text(row, 48, 3), "NO ");
        EXPECT_EQ(screenAtKey(10).text(row, 48, 3), "NO ");
        EXPECT_EQ(screenAtKey(12).text(row, 48, 3), "YES");
        // Of the four answers only N and y change anything; each answer that repeats the state is
        // silent.
        EXPECT_EQ(successTones(), 2);
        EXPECT_EQ(settingsChanged, 1);
        // Every other field, the tape directory file name included, is as it was.
        EXPECT_EQ(memcmp(&before, &settings, sizeof before), 0);
    }
}

TEST_F(TapeFormat, TheTapeDirectoryFileNameIsStoredAsTypedWhenItDiffers) {
    setDefaultSettings();
    // Enter alone and the name already stored both change nothing; only the third entry counts,
    // which leaves one tone.
    runMenu(
        "9\r"
        "9C:\\TAR_TAPE.DIR\r"
        "9d:\\qfa.dir\r"
        "0");
    EXPECT_EQ(screenAtKey(1).text(16, 0, 35), "Enter new Tape Directory File Name:");
    EXPECT_EQ(screenAtKey(1).cursorCol, 37);
    EXPECT_EQ(successTones(), 1);
    EXPECT_EQ(settingsChanged, 1);
    // The lower case is kept as typed, and the switch for the directory file stays on.
    EXPECT_STREQ(settings.tapeDirectoryFile, "d:\\qfa.dir");
    EXPECT_STREQ(settings.tapeDirectoryOption, "-D");
    EXPECT_EQ(term.screen.text(12, 48, 11), "d:\\qfa.dir ");
}
