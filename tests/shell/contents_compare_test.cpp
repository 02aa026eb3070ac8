// The Table of Contents and File Compare menus: their commands in both
// modes, the per-run report options and files to process.
#include <cstring>

#include "tests/shell/command_block.h"
#include "tests/shell/scenario.h"

namespace {

// Checks the commands that the Table of Contents and File Compare menus build, started directly or
// written to a script. Each case of the table goes through one menu in one mode and compares the
// screen, the order of log entries and the command text. The single tests then follow one change
// across several menus, to tell options that last for the run from those saved in the
// configuration file.
struct ReadingCase {
    const char* name;
    char menuKey;
    bool script;
    bool includeList;
    const char* title;
    const char* continueItem;
    int cursorCol;
    const char* text;  // the command after the program name
};

// Lets the test framework show a case by its name instead of as raw bytes.
void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.name; }

// Joins the shell fixture with the table, so that each case runs the shell afresh.
class ReadingCommand : public Scenario, public ::testing::WithParamInterface<ReadingCase> {};

}  // namespace

TEST_P(ReadingCommand, ContinueClearsEmitsPausesAndReturns) {
    const ReadingCase& c = GetParam();
    // With includeList the two options are already set in the file, so the menu shows YES without
    // the question being asked.
    writeConfig("KOVRANEX.CFG", [&](Settings& s) {
        if (!c.includeList) return;
        strcpy(s.includeOption, "-T");
        strcpy(s.excludeOption, "-X");
    });
    // Naming a script file with item 2 switches to script mode. It makes this part 11 keys long
    // instead of 1, so the indexes below are counted from its size.
    std::string toMenu = c.script ? " 2D:\\R.CMD\r" : " ";
    EXPECT_EQ(run(toMenu + c.menuKey + "7 0n"), 0);

    // The menu key has index toMenu.size(), so the menu it opens is first seen one key later, when
    // the 7 is read.
    const auto& menu = screenAtKey(toMenu.size() + 1);
    EXPECT_EQ(menu.text(2, 0, 1), std::string(1, c.menuKey));
    EXPECT_EQ(menu.text(2, 8, static_cast<int>(strlen(c.title))), c.title);
    EXPECT_EQ(menu.text(2, 48, 13), std::string(13, ' '));  // no heading
    EXPECT_EQ(menu.text(4, 48, 4), "C:/ ");
    EXPECT_EQ(menu.text(5, 48, 3), c.includeList ? "YES" : "NO ");
    EXPECT_EQ(menu.text(9, 4, 30), "6 - Progress Reporting Options");
    EXPECT_EQ(menu.text(10, 4, static_cast<int>(strlen(c.continueItem))), c.continueItem);
    EXPECT_EQ(menu.cursorRow, 14);
    EXPECT_EQ(menu.cursorCol, c.cursorCol);

    const auto& pause = screenAtKey(toMenu.size() + 2);
    EXPECT_EQ(pause.text(24, 0, 23), "Press a key to continue");
    EXPECT_EQ(pause.text(2, 8, 30), std::string(30, ' '));  // cleared before the command
    // The 7 is typed once, so this finds the Continue key, and the entries after it show the order
    // of events.
    auto key = std::find(term.log.begin(), term.log.end(), "key 7");
    ASSERT_GE(term.log.end() - key, 3);
    EXPECT_EQ(key[1], "clear");
    if (c.script) {
        // Only the last line is compared, since the script may already hold lines from before this
        // command.
        EXPECT_EQ(lastLine(readFile(data + "/R.CMD")), std::string("K:\\TAR.EXE ") + c.text + "\r\n");
        EXPECT_TRUE(startedAfterStartup().empty());
        // The message has 38 characters; the 17 blanks after it show that nothing else is left on
        // the line.
        EXPECT_EQ(pause.text(23, 0, 55), "Command has been written to .CMD file." + std::string(17, ' '));
        // In script mode the pause follows the clearing directly, with no program run in between.
        EXPECT_EQ(key[2], "key  ");
    } else {
        // The argument block is compared blank for blank, double blanks included.
        EXPECT_EQ(lastBlock(), std::string("TAR.EXE|") + c.text);
        ASSERT_EQ(startedAfterStartup().size(), 1u);
        // What the program received is compared word by word, so the extra blanks of the block
        // must not turn into empty arguments.
        EXPECT_EQ(startedAfterStartup()[0], words("TAR.EXE", c.text));
        EXPECT_EQ(key[2].rfind("run TAR.EXE ", 0), 0u);
        EXPECT_EQ(key[3], "key  ");
    }
    EXPECT_EQ(screenAtKey(toMenu.size() + 3).text(2, 8, 9), "Main Menu");
}

// Four cases cover both menus in both modes; the two with lists cover one mode each. With the
// lists in use, the -X and -T files take the place of C:/ at the end of the command.
INSTANTIATE_TEST_SUITE_P(
    BothMenus, ReadingCommand,
    ::testing::Values(
        ReadingCase{"ContentsExecute", '4', false, false, "Table of Contents Menu",
                    "7 - Continue with Table of Contents Function", 76, "-t  -p -E  -M -D C:\\TAR_TAPE.DIR -P  C:/"},
        ReadingCase{"ContentsScript", '4', true, false, "Table of Contents Menu",
                    "7 - Continue with Table of Contents Function", 76, "-t  -p -E  -M -D C:\\TAR_TAPE.DIR -P  C:/"},
        ReadingCase{"CompareExecute", '5', false, false, "File Compare Menu", "7 - Continue with File Compare Function",
                    71, "-d  -p -E  -pp -D C:\\TAR_TAPE.DIR  C:/"},
        ReadingCase{"CompareScript", '5', true, false, "File Compare Menu", "7 - Continue with File Compare Function",
                    71, "-d  -p -E  -pp -D C:\\TAR_TAPE.DIR  C:/"},
        ReadingCase{"ContentsListsExecute", '4', false, true, "Table of Contents Menu",
                    "7 - Continue with Table of Contents Function", 76,
                    "-t  -p -E  -M -D C:\\TAR_TAPE.DIR -P -X C:\\FILELIST.EXC -T C:\\FILELIST.INC"},
        ReadingCase{"CompareListsScript", '5', true, true, "File Compare Menu",
                    "7 - Continue with File Compare Function", 71,
                    "-d  -p -E  -pp -D C:\\TAR_TAPE.DIR -X C:\\FILELIST.EXC -T C:\\FILELIST.INC"}),
    [](const ::testing::TestParamInfo<ReadingCase>& info) { return std::string(info.param.name); });

TEST_F(Scenario, PerRunReportOptionsFromCompareHoldForALaterTableOfContentsButNotForCreate) {
    writeConfig();
    // compare: item 6, level 1, record numbers y, back, leave;
    // table of contents: continue; create: continue without erase
    EXPECT_EQ(run(" 56"
                  "11"
                  "2y"
                  "00"
                  "47 "
                  "38n "
                  "0n"),
              0);
    EXPECT_EQ(screenAtKey(3).text(2, 0, 3), "5.6");
    EXPECT_EQ(screenAtKey(3).text(2, 8, 24), "Configure Report Options");
    // Both commands ran after the compare menu was left, so what they contain shows how far its
    // changes reach.
    auto runs = startedAfterStartup();
    ASSERT_EQ(runs.size(), 2u);
    // The -v and -R chosen under File Compare replace the -E here.
    EXPECT_EQ(runs[0], words("TAR.EXE", "-t -p -v -R -M -D C:\\TAR_TAPE.DIR -P C:/"));
    // Create still uses -E from the settings, which the per-run options did not alter.
    EXPECT_EQ(runs[1], words("TAR.EXE", "-c -p -E -M -D C:\\TAR_TAPE.DIR --reset-archive -P -pp C:/"));
    // Changes that hold only for the run sound no tone, and the file checked below keeps its old
    // values.
    EXPECT_EQ(successTones(), 0);
    EXPECT_STREQ(savedSettings().progressOption, "-E");
    EXPECT_STREQ(savedSettings().recordNumbersOption, "");
}

TEST_F(Scenario, ATableOfContentsFileSpecStaysInThatMenu) {
    writeConfig();
    // table of contents: item 1, a new files-to-process text, continue;
    // compare: continue
    std::string keys =
        " 41D:\\WORK\\*\r7 "
        "57 "
        "0n";
    EXPECT_EQ(run(keys), 0);
    // The text starts at key 3 and takes 10 keys with its Enter, so key 13 is the 7 that
    // continues.
    size_t afterLine = 3 + strlen("D:\\WORK\\*\r");
    EXPECT_EQ(screenAtKey(3).text(16, 0, 25), "Enter File Specification:");
    EXPECT_EQ(screenAtKey(3).cursorCol, 27);
    EXPECT_EQ(screenAtKey(afterLine).text(4, 48, 9), "D:\\WORK\\*");
    // Keys 13 to 15 are the 7, the pause and the 5, so key 16 is read in the compare menu, which
    // shows the saved C:/ again.
    EXPECT_EQ(screenAtKey(afterLine + 3).text(4, 48, 4), "C:/ ");  // the compare menu
    auto runs = startedAfterStartup();
    ASSERT_EQ(runs.size(), 2u);
    // The star arrives as typed; the shell does not expand it.
    EXPECT_EQ(runs[0].back(), "D:\\WORK\\*");
    EXPECT_EQ(runs[1].back(), "C:/");
    EXPECT_EQ(successTones(), 0);
    EXPECT_STREQ(savedSettings().fileSpec, "C:/");
}

TEST_F(Scenario, KeyTwoOpensTheIncludeQuestionAndKeysEightAndNineOnlySoundTheErrorTone) {
    writeConfig();
    EXPECT_EQ(run(" 42y89052y0"
                  "0n"),
              0);
    EXPECT_EQ(screenAtKey(3).text(16, 0, 35), "Include only certain files?  (Y/N):");
    EXPECT_EQ(screenAtKey(3).cursorCol, 37);
    // Key 4 is the 8, read just after the y, so the menu already shows the new value.
    EXPECT_EQ(screenAtKey(4).text(5, 48, 3), "YES");
    EXPECT_EQ(errorTones(), 2);
    // Key 5 is read after the 8, which left no message behind.
    EXPECT_EQ(screenAtKey(5).text(23, 0, 30), std::string(30, ' '));
    EXPECT_EQ(successTones(), 1);  // the second Y, in the compare menu, changes nothing
    // Unlike the file specification and the report options, the include answer is a saved setting
    // shared by both menus, so the later y finds it already set.
    EXPECT_STREQ(savedSettings().includeOption, "-T");
    EXPECT_TRUE(startedAfterStartup().empty());
}
