// The Random (QFA) and Sequential File Extract Menus: the screen, the
// per-run values shared by both, and the extract command of each variant
// in both modes.
#include <algorithm>

#include "platform/drive_model.h"
#include "tests/shell/command_block.h"
#include "tests/shell/scenario.h"

namespace {

// The script already holds these lines when the extract line is added, so they head each expected
// file.
const std::string scriptStart = "ECHO OFF\r\nK:\\TAPE.EXE LOAD\r\nK:\\TAPE.EXE BLOCKSIZE 512\r\n";
const std::string notice = "Command has been written to .CMD file." + std::string(17, ' ');
// These 13 keys pass the start screen, choose item 2 and name a script on D:. Their count enters
// the index of the pause below.
const std::string openScript = " 2D:\\RUN.CMD\r";

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. Each character of keys has to be one key read, because its length is used to find
// later screens.
struct ExtractCase {
    const char* name;
    char menuKey;      // 6 random, 7 sequential
    const char* keys;  // typed in the extract menu before item 9
    void (*edit)(Settings&);
    const char* text;  // the argument text after "TAR.EXE "
};

void PrintTo(const ExtractCase& c, std::ostream* os) { *os << c.name; }

void defaults(Settings&) {}
void noTapeDirectory(Settings& s) { s.tapeDirectoryOption[0] = '\0'; }
// The switches are stored but the file names are not touched, so the expected text shows the
// default lists. Subdirectories are left alone here; the cases switch them off with the keys 6n.
void everyOption(Settings& s) {
    strcpy(s.blockingFactor, "20");
    strcpy(s.excludeOption, "-X");
    strcpy(s.includeOption, "-T");
}

class ExtractCommand : public Scenario, public ::testing::WithParamInterface<ExtractCase> {};

TEST_P(ExtractCommand, ExecuteModeRunsTarAndReturnsToTheMainMenu) {
    const ExtractCase& c = GetParam();
    writeConfig("KOVRANEX.CFG", c.edit);
    // Item 9 asks nothing further: the command runs, the blank ends the pause, and 0 and n leave
    // the shell.
    EXPECT_EQ(run(std::string(" ") + c.menuKey + c.keys + "9 0n"), 0);
    ASSERT_EQ(startedAfterStartup().size(), 1u);
    // The script line's three blanks before its line end, which make no word.
    EXPECT_EQ(lastBlock(), std::string("TAR.EXE|") + c.text + "   ");
    EXPECT_EQ(term.starts[3].argv, words("TAR.EXE", c.text));
    EXPECT_EQ(term.starts[3].file, kit + "/TAR.EXE");
    EXPECT_EQ(term.starts[3].cwd, home);  // absolute paths: no drive or directory change
    // The search runs backwards because start-up has logged programs of its own, and the extract
    // is the last one.
    auto last =
        std::find_if(term.log.rbegin(), term.log.rend(), [](const std::string& e) { return e.rfind("run ", 0) == 0; });
    ASSERT_NE(last, term.log.rend());
    // The base of a reverse iterator lies one past the element it refers to, hence the step back.
    // It is valid only after the assertion above has ruled out an empty result.
    auto runEntry = last.base() - 1;
    EXPECT_EQ(runEntry[-1], "clear");
    EXPECT_EQ(runEntry[1], "key  ");
    // Two keys lead into the menu, then come the case's keys, the 9 and the pause. With no keys
    // the main menu is screen 4, with the eight keys 6n8112y0 it is screen 12.
    size_t afterPause = 2 + strlen(c.keys) + 2;
    EXPECT_EQ(screenAtKey(afterPause).text(2, 8, 9), "Main Menu");
}

TEST_P(ExtractCommand, ScriptModeWritesOnlyTheExtractLine) {
    const ExtractCase& c = GetParam();
    writeConfig("KOVRANEX.CFG", c.edit);
    EXPECT_EQ(run(openScript + c.menuKey + c.keys + "9 0n"), 0);
    EXPECT_TRUE(startedAfterStartup().empty());
    std::string text = c.text;
    // The text's three trailing blanks are kept in front of the line end.
    EXPECT_EQ(readFile(data + "/RUN.CMD"), scriptStart + "K:\\TAR.EXE " + text + "   \r\n");
    // 13 keys open the script, one chooses the menu and one is the 9, so a case without keys
    // pauses at index 15.
    size_t pause = openScript.size() + 1 + strlen(c.keys) + 1;
    EXPECT_EQ(screenAtKey(pause).text(23, 0, 55), notice);
    // Drive 3 stays the default although the script was named on D:.
    EXPECT_EQ(platform::drives().defaultDrive(), 3);
    EXPECT_EQ(platform::drives().currentDir(3), "");
}

// Only the random menu has a place for -D: when the option is empty its blank remains, giving
// three blanks before -P, while the sequential text has two. With an include list the text ends in
// -T and its file, and C:/ is dropped. In the last case the keys after 8 replace -E with -v -R.
INSTANTIATE_TEST_SUITE_P(
    BothVariants, ExtractCommand,
    ::testing::Values(
        ExtractCase{"RandomWithTapeDirectory", '6', "", defaults, "-x  -p  -E  -D C:\\TAR_TAPE.DIR -P -pp  C:/"},
        ExtractCase{"RandomWithoutTapeDirectory", '6', "", noTapeDirectory, "-x  -p  -E   -P -pp  C:/"},
        ExtractCase{"Sequential", '7', "", defaults, "-x  -p  -E  -P -pp  C:/"},
        ExtractCase{"SequentialIgnoresTapeDirectory", '7', "6n", everyOption,
                    "-x -b 20 -p -Y -E  -P -pp -X C:\\FILELIST.EXC -T C:\\FILELIST.INC"},
        ExtractCase{"RandomWithIncludeExcludeAndReportOptions", '6', "6n8112y0", everyOption,
                    "-x -b 20 -p -Y -v -R -D C:\\TAR_TAPE.DIR -P -pp -X C:\\FILELIST.EXC -T C:\\FILELIST.INC"}),
    [](const ::testing::TestParamInfo<ExtractCase>& info) { return std::string(info.param.name); });

TEST_F(Scenario, ExtractSavesAChangedSettingBeforeTheCommand) {
    writeConfig();
    // This start value tells a hook that never saw the extract from one that found an empty
    // option.
    std::string includeAtExtract = "<not started>";
    // Settings are read while the extract is being started, which proves that the save came first;
    // the check on -x skips the start-up programs.
    term.onStart = [&](const platform::ChildRequest& r) {
        if (r.argv.size() > 1 && r.argv[1] == "-x") includeAtExtract = savedSettings().includeOption;
    };
    // random menu, include only certain files Y, continue
    EXPECT_EQ(run(" 62y9 0n"), 0);
    EXPECT_EQ(includeAtExtract, "-T");
    EXPECT_EQ(lastBlock(), "TAR.EXE|-x  -p  -E  -D C:\\TAR_TAPE.DIR -P -pp  -T C:\\FILELIST.INC   ");
}

TEST_F(Scenario, ExtractMenuScreenKeyThreeAndWrongKeys) {
    writeConfig();
    // random menu; x and a function key are wrong; 3 opens the include list
    // dialog (Enter keeps the name, n declines the edit offer)
    term.type(" 6x");
    // A function key has no character to put in a string, so it is queued by its own call, and run
    // adds its keys behind those already waiting. It counts as one key, number 3, which makes the
    // Enter in the dialog number 5.
    term.functionKey();
    EXPECT_EQ(run("3\rn00n"), 0);
    const auto& menu = screenAtKey(2);
    EXPECT_EQ(menu.text(2, 0, 38), "6       Random (QFA) File Extract Menu");
    EXPECT_EQ(menu.text(2, 48, 13), "Current Value");
    const char* items[] = {
        "1 - File Specification",        "2 - Include only certain files", "3 - Files to process are in",
        "4 - Exclude certain files",     "5 - Files to exclude are in",    "6 - Process Subdirectories",
        "7 - Absolute Path/Redirection", "8 - Progress Reporting Options", "9 - Continue with File Extract Function"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(menu.text(4 + i, 4, static_cast<int>(strlen(items[i]))), items[i]);
    EXPECT_EQ(menu.text(4, 48, 3), "C:/");
    EXPECT_EQ(menu.text(9, 48, 3), "YES");
    EXPECT_EQ(menu.text(10, 48, 13), "Absolute Path");
    EXPECT_EQ(menu.text(14, 8, 65), "Enter your choice (1,2,4,5,6,7,8,9,0=Exit File Extract Function):");
    EXPECT_EQ(menu.cursorRow, 14);
    EXPECT_EQ(menu.cursorCol, 75);
    // One tone each for x and the function key. Key 3 sounds none, although the list in the prompt
    // passes over it.
    EXPECT_EQ(errorTones(), 2);
    EXPECT_EQ(screenAtKey(5).text(16, 0, 42), "File containing names of files to include:");
    EXPECT_TRUE(startedAfterStartup().empty());
}

// Item 1 with its path and Enter takes keys 2 to 10, so the n for item 6 is key 12 and the wrong q
// for item 7 is key 14. Key 19 opens the sequential menu, and screen 20 shows the values set in
// the random one.
TEST_F(Scenario, ExtractPerRunValuesAreSharedByBothMenusAndNeverSaved) {
    writeConfig();
    // random: item 1, item 6 N, item 7 N (a wrong answer first), leave; sequential: look, leave
    EXPECT_EQ(run(" 61D:\\PART\r6n7q 7n07000n"), 0);
    const auto& question6 = screenAtKey(12);
    EXPECT_EQ(question6.text(16, 0, 46), "Do you want to process subdirectories?  (Y/N):");
    EXPECT_EQ(question6.text(17, 4, 31), "Y - YES, process subdirectories");
    EXPECT_EQ(question6.text(18, 4, 37), "N - NO, do not process subdirectories");
    EXPECT_EQ(question6.cursorCol, 48);
    const auto& question7 = screenAtKey(14);
    EXPECT_EQ(question7.text(16, 0, 34), "Restore to Absolute Paths?  (Y/N):");
    EXPECT_EQ(question7.text(17, 4, 35), "Y - YES, restore to absolute paths.");
    EXPECT_EQ(question7.text(18, 4, 43), "N - NO, redirect restore to alternate path.");
    EXPECT_EQ(question7.cursorCol, 36);
    EXPECT_EQ(screenAtKey(15).text(23, 0, 30), "Response must be 'Y', or 'N'. ");
    EXPECT_EQ(screenAtKey(16).text(10, 48, 13), "Absolute Path");  // the wrong answer changed nothing
    const auto& sequential = screenAtKey(20);
    EXPECT_EQ(sequential.text(2, 0, 36), "7       Sequential File Extract Menu");
    EXPECT_EQ(sequential.text(4, 48, 8), "D:\\PART ");
    EXPECT_EQ(sequential.text(9, 48, 3), "NO ");
    EXPECT_EQ(sequential.text(10, 48, 13), "Redirection  ");
    // No tone and unchanged saved settings belong together: these three items change values for
    // the session only, while the include switch of item 2 is saved.
    EXPECT_EQ(successTones(), 0);
    EXPECT_EQ(errorTones(), 1);
    Settings saved = savedSettings();
    EXPECT_STREQ(saved.fileSpec, "C:/");
    EXPECT_STREQ(saved.noSubdirectoriesOption, "");
    EXPECT_STREQ(saved.absolutePathsOption, "-P");
}

}  // namespace
