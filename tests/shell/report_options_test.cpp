// The progress reporting options menus: the stored form (settings, tone,
// change flag) and the per-run form (run copies, silent, never saved).
#include <cstring>

#include "shell/console.h"
#include "shell/menus.h"
#include "tests/shell/scenario.h"

namespace {

// Drives the two forms of the report options menu directly, without the program's main around
// them. runMenu sets the menu path, queues the keys and calls the given form, which reads keys
// until "0" leaves it. The stored form works on the global settings, sounding a tone and setting
// settingsChanged on a real change, while the per-run form works on its own copies in silence.
// Recorded screens pile up over several runMenu calls in one test, so key numbers go on counting
// unless a test clears them.
class ReportOptions : public Scenario {
protected:
    // Runs one form of the menu at depth 2, as the Configure menu (key 1,
    // then 5) or an operation menu would.
    void runMenu(void (*menu)(), const std::string& keys) {
        menuDepth = 2;
        menuChoice[0] = '1';
        menuChoice[1] = '5';
        term.type(keys);
        try {
            // When the keys run out the backend throws out of the menu. Catching it here turns a
            // menu that waits for more keys than expected into a failure that shows the screen.
            menu();
        } catch (const platform::KeyScriptExhausted&) {
            ADD_FAILURE() << "the key script ran out; the screen:\n" << dump(term.screen);
        }
    }
    // Twelve columns hold the longest value, "BY DIRECTORY". Shorter values are expected with
    // trailing blanks, which shows that a longer old value was wiped.
    std::string progressShown(size_t key) const { return screenAtKey(key).text(4, 48, 12); }
    std::string recordsShown(size_t key) const { return screenAtKey(key).text(5, 48, 3); }
};

}  // namespace

TEST_F(ReportOptions, TheScreenOfBothForms) {
    setDefaultSettings();
    runMenu(reportOptionsMenu, "0");
    // A copy and not a reference, because the second run below adds to the recorded screens while
    // this one is still needed for comparison.
    const platform::Screen s = screenAtKey(0);
    EXPECT_EQ(s.text(2, 0, 4), "1.5 ");
    EXPECT_EQ(s.text(2, 8, 24), "Configure Report Options");
    EXPECT_EQ(s.text(2, 48, 13), "Current Value");
    EXPECT_EQ(s.text(4, 4, 31), "1 - Level of progress reporting");
    EXPECT_EQ(s.text(5, 4, 24), "2 - Print Record Numbers");
    EXPECT_EQ(progressShown(0), "BY DIRECTORY");
    EXPECT_EQ(recordsShown(0), "NO ");
    EXPECT_EQ(s.text(14, 8, 56), "Enter your choice (1,2,0=Exit Configure Report Options):");
    EXPECT_EQ(s.cursorRow, 14);
    EXPECT_EQ(s.cursorCol, 66);
    // the per-run form shows its own fields on the same screen
    strcpy(runProgressOption, "-v");
    strcpy(runRecordNumbersOption, "-R");
    runMenu(runReportOptionsMenu, "0");
    // The first run read one key, so the per-run form's "0" is key 1. Comparing from column 8
    // leaves the menu path out.
    EXPECT_EQ(screenAtKey(1).row(2).substr(8), s.row(2).substr(8));
    EXPECT_EQ(progressShown(1), "BY FILE     ");
    EXPECT_EQ(recordsShown(1), "YES");
}

TEST_F(ReportOptions, TheStoredMenuChangesTonesAndMarksOnlyARealChange) {
    setDefaultSettings();  // "-E", no record numbers
    // level 2 (as stored), Y (a change), y (as stored), level 1 (a change)
    runMenu(reportOptionsMenu,
            "12"
            "2Y"
            "2y"
            "11"
            "0");
    // Odd keys up to 7 are answers and even ones are menu choices, so key 1 stands at the level
    // question and key 3 at the record numbers question. Keys 4 and 8 show the menu after a
    // change.
    EXPECT_EQ(screenAtKey(1).text(16, 0, 42), "Enter level of progress reporting desired:");
    EXPECT_EQ(screenAtKey(1).text(17, 4, 55), "1 - Report files processed        (Most info, but slow)");
    EXPECT_EQ(screenAtKey(1).text(18, 4, 32), "2 - Report directories processed");
    EXPECT_EQ(screenAtKey(1).text(19, 4, 53), "3 - None                          (No info, but fast)");
    EXPECT_EQ(screenAtKey(1).cursorCol, 44);
    EXPECT_EQ(screenAtKey(3).text(16, 0, 53), "Do you want to have record numbers displayed?  (Y/N):");
    EXPECT_EQ(screenAtKey(3).text(17, 4, 63), "Y - YES, display record numbers   (Useful for damaged archives)");
    EXPECT_EQ(screenAtKey(3).text(18, 4, 37), "N - NO, do not display record numbers");
    EXPECT_EQ(screenAtKey(3).cursorCol, 55);
    EXPECT_EQ(recordsShown(4), "YES");
    EXPECT_EQ(progressShown(8), "BY FILE     ");
    // Only the "Y" and the level 1 count. Level 2 repeats the default "-E", and the second "y"
    // repeats the "-R" just stored.
    EXPECT_EQ(successTones(), 2);
    EXPECT_EQ(settingsChanged, 1);
    EXPECT_STREQ(settings.progressOption, "-v");
    EXPECT_STREQ(settings.recordNumbersOption, "-R");
}

TEST_F(ReportOptions, AnswersEqualToTheStoredValuesAreSilent) {
    setDefaultSettings();
    // An empty option is the stored form of level 3, so the answer "3" below changes nothing.
    settings.progressOption[0] = '\0';
    runMenu(reportOptionsMenu,
            "13"
            "2n"
            "0");
    EXPECT_EQ(successTones(), 0);
    EXPECT_EQ(settingsChanged, 0);
}

TEST_F(ReportOptions, AnUnknownStoredLevelShowsAsNoneAndNoneEmptiesIt) {
    setDefaultSettings();
    strcpy(settings.progressOption, "-x");
    runMenu(reportOptionsMenu,
            "13"
            "0");
    EXPECT_EQ(progressShown(0), "NONE        ");
    // The menu showed NONE before and after, yet this is a change, as the answer is compared with
    // the stored text and not with the value on the screen.
    EXPECT_EQ(successTones(), 1);
    EXPECT_EQ(settingsChanged, 1);
    EXPECT_EQ(settings.progressOption[0], '\0');
    EXPECT_EQ(settings.progressOption[1], 'x');  // only the first byte is cleared
    EXPECT_EQ(progressShown(2), "NONE        ");
}

TEST_F(ReportOptions, ThePerRunMenuChangesItsCopiesSilentlyAndNeverTheSettings) {
    writeConfig();
    run(" 0n");  // start-up fills the run copies; the file stays as written
    Settings before = savedSettings();
    // The run above has already recorded its own keys, so the menu's key n is found at firstKey +
    // n.
    size_t firstKey = term.screensAtRead.size();
    runMenu(runReportOptionsMenu,
            "11"
            "2y"
            "12"
            "13"
            "2n"
            "2Y"
            "0");
    EXPECT_EQ(progressShown(firstKey + 2), "BY FILE     ");
    EXPECT_EQ(recordsShown(firstKey + 4), "YES");
    // The last answers win: level 3 empties the option, and the final "Y" sets "-R" again after
    // the "n".
    EXPECT_STREQ(runProgressOption, "");
    EXPECT_STREQ(runRecordNumbersOption, "-R");
    EXPECT_EQ(successTones(), 0);
    EXPECT_EQ(settingsChanged, 0);
    EXPECT_STREQ(settings.progressOption, "-E");
    EXPECT_STREQ(settings.recordNumbersOption, "");
    Settings after = savedSettings();
    // Compares the whole record byte by byte, so a change to any stored field would show, not just
    // to the two options of this menu.
    EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
}

TEST_F(ReportOptions, WrongKeysChangeNothing) {
    setDefaultSettings();
    for (auto menu : {reportOptionsMenu, runReportOptionsMenu}) {
        // The key numbers and tone counts below hold for one pass, so the records of the other
        // form must go first.
        term.screensAtRead.clear();
        term.tones.clear();
        // Gives the per-run copy the same level as the default settings, so both forms must show
        // BY DIRECTORY at the end.
        strcpy(runProgressOption, "-E");
        // a key without item; at the level question 4, a and F1; at the
        // record numbers question x
        term.type(
            "9"
            "14 "
            "1a "
            "1");
        // This key has to stand between the "1" before it and the blank that ends its pause, so
        // the script is queued in three parts.
        term.functionKey();
        runMenu(menu,
                " "
                "2x "
                "0");
        EXPECT_EQ(screenAtKey(1).text(23, 0, 34), std::string(34, ' '));  // the error tone alone
        EXPECT_EQ(screenAtKey(3).text(23, 0, 34), "Response must be '1', '2', or '3'.");
        EXPECT_EQ(screenAtKey(3).text(24, 0, 23), "Press a key to continue");
        EXPECT_EQ(screenAtKey(12).text(23, 0, 30), "Response must be 'Y', or 'N'. ");
        // One each for "9", "4", "a", the function key and "x".
        EXPECT_EQ(errorTones(), 5);
        EXPECT_EQ(successTones(), 0);
        EXPECT_EQ(progressShown(13), "BY DIRECTORY");
        EXPECT_EQ(recordsShown(13), "NO ");
        // No key may be left over: a refusal without its pause would shift the later keys and fail
        // here or above.
        EXPECT_TRUE(term.keys.empty());
    }
    EXPECT_EQ(settingsChanged, 0);
    EXPECT_STREQ(settings.progressOption, "-E");
}
