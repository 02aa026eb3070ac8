// The Create Archive Menu: the create command in both modes, the erase
// questions, the generation argument, the subdirectories switch.
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "shell/console.h"
#include "shell/menus.h"
#include "tests/shell/command_block.h"
#include "tests/shell/scenario.h"

namespace {

// These lines open the .CMD file before the command under test, so a comparison of the whole
// script puts them first.
const std::string scriptStart = "ECHO OFF\r\nK:\\TAPE.EXE LOAD\r\nK:\\TAPE.EXE BLOCKSIZE 512\r\n";
// The create command's text with the default settings.
const std::string defaultCreate = "-c   -p  -E  -M -D C:\\TAR_TAPE.DIR --reset-archive -P -pp  C:/";
// The message has 38 characters; the 17 blanks fill it to the 55 cells the tests read, so
// leftovers of a longer text in that row would fail the comparison.
const std::string notice = "Command has been written to .CMD file." + std::string(17, ' ');

}  // namespace

// The keys given to run count from 0, and screenAtKey(n) is the screen standing when key n is
// read. In " 38n 0n" key 2 is the 8, so it sees the Create menu; key 3 is the n at the erase
// question; key 4 is the pause and key 5 the main menu. Adding or removing a key shifts every
// later number.
TEST_F(Scenario, CreateWithTheDefaultsRunsTarOnAClearedScreenThenPauses) {
    writeConfig();
    // start, menu 3, item 8, no erase, the pause, leave
    EXPECT_EQ(run(" 38n 0n"), 0);
    const auto& menu = screenAtKey(2);
    EXPECT_EQ(menu.text(2, 0, 27), "3       Create Archive Menu");
    EXPECT_EQ(menu.text(9, 4, 47), "6 - Process Subdirectories                  YES");
    EXPECT_EQ(menu.text(10, 48, 11), "First      ");
    EXPECT_EQ(menu.text(11, 4, 33), "8 - Continue with Create Function");
    EXPECT_EQ(menu.cursorCol, 69);
    EXPECT_EQ(screenAtKey(3).text(17, 0, 54), "TAR normally will append.  Erase the tape first (Y/N)?");
    EXPECT_EQ(screenAtKey(3).cursorCol, 56);

    // The block holds the program name, a bar and the argument text with its blanks untouched, so
    // this also pins the gaps that empty options leave.
    EXPECT_EQ(lastBlock(), "TAR.EXE|" + defaultCreate);
    ASSERT_EQ(startedAfterStartup().size(), 1u);
    // Start-up itself starts three programs, entries 0 to 2, so the create is entry 3. Here the
    // text has been split at blanks, and runs of blanks make no empty arguments.
    EXPECT_EQ(term.starts[3].argv, words("TAR.EXE", defaultCreate));
    EXPECT_EQ(term.starts[3].file, kit + "/TAR.EXE");
    // the answer, the clear, the program, then the pause
    auto key = std::find(term.log.begin(), term.log.end(), "key n");
    // The entries key[1] to key[3] are read below; the assertion ends the test first if the log is
    // too short for them.
    ASSERT_GE(term.log.end() - key, 4);
    EXPECT_EQ(key[1], "clear");
    // The log joins the arguments with single blanks, so the wider gaps of defaultCreate cannot be
    // expected here.
    EXPECT_EQ(key[2], "run TAR.EXE " + std::string("-c -p -E -M -D C:\\TAR_TAPE.DIR --reset-archive -P -pp C:/"));
    EXPECT_EQ(key[3], "key  ");
    EXPECT_EQ(screenAtKey(4).text(24, 0, 23), "Press a key to continue");
    // back to the main menu
    EXPECT_EQ(screenAtKey(5).text(2, 8, 9), "Main Menu");
}

TEST_F(Scenario, CreateInScriptModeWritesTheLineAndTheNotice) {
    writeConfig();
    EXPECT_EQ(run(" 2D:\\RUN.CMD\r38n 0n"), 0);
    // D: is the data directory on the host. The script line names the program with its drive,
    // where the direct run's block has only TAR.EXE.
    EXPECT_EQ(readFile(data + "/RUN.CMD"), scriptStart + "K:\\TAR.EXE " + defaultCreate + "\r\n");
    EXPECT_TRUE(startedAfterStartup().empty());
    // Two keys come before the file name, the name with its Enter takes 11, and 3, 8 and n follow:
    // 2 + 11 + 3 = 16 is the index of the pause.
    size_t pause = 2 + strlen("D:\\RUN.CMD\r") + 3;
    const auto& screen = screenAtKey(pause);
    EXPECT_EQ(screen.text(23, 0, 55), notice);
    EXPECT_EQ(screen.text(24, 0, 23), "Press a key to continue");
    EXPECT_EQ(screen.text(2, 8, 19), std::string(19, ' '));  // the "no" answer cleared the screen
}

// The first y erases the tape, the second the directory file. In this mode the shell deletes the
// file itself, so only two programs start: the tape erase and then the create.
TEST_F(Scenario, EraseBothInExecuteModeDeletesTheDirectoryFileAndRunsTheEraseFirst) {
    writeConfig();
    std::ofstream(home + "/TAR_TAPE.DIR") << "directory";
    EXPECT_EQ(run(" 38yy 0n"), 0);
    EXPECT_EQ(screenAtKey(4).text(18, 0, 44), "Erase the tape directory file also???  (Y/N)");
    EXPECT_EQ(screenAtKey(4).cursorCol, 46);
    EXPECT_FALSE(exists(home + "/TAR_TAPE.DIR"));
    auto runs = startedAfterStartup();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"TAPE.EXE", "ERASE"}));
    EXPECT_EQ(runs[1], words("TAR.EXE", defaultCreate));
    // one clear before the erase, none between it and the create, the pause after
    auto key = std::find(term.log.begin() + 4, term.log.end(), "key y");
    // Six entries are needed because key[5] is read. The search stops at the first y, which makes
    // key[1] the second answer.
    ASSERT_GE(term.log.end() - key, 6);
    EXPECT_EQ(key[1], "key y");
    EXPECT_EQ(key[2], "clear");
    EXPECT_EQ(key[3], "run TAPE.EXE ERASE");
    // A search limited to position 0 tests for a beginning, so the rest of the create's arguments
    // does not matter here.
    EXPECT_EQ(key[4].rfind("run TAR.EXE -c", 0), 0u);
    EXPECT_EQ(key[5], "key  ");
}

TEST_F(Scenario, EraseBothInScriptModeWritesThreeLinesInOrderAndKeepsTheFile) {
    writeConfig();
    std::ofstream(home + "/TAR_TAPE.DIR") << "directory";
    EXPECT_EQ(run(" 2D:\\RUN.CMD\r38yy 0n"), 0);
    // The order matters when the script runs: both erases have to come before the create, which
    // would otherwise lose what it had just written.
    EXPECT_EQ(readFile(data + "/RUN.CMD"), scriptStart + "ERASE C:\\TAR_TAPE.DIR\r\n" + "K:\\TAPE.EXE ERASE\r\n" +
                                               "K:\\TAR.EXE " + defaultCreate + "\r\n");
    // Script mode puts the deletion into the .CMD file as an ERASE line and leaves the file itself
    // alone.
    EXPECT_TRUE(exists(home + "/TAR_TAPE.DIR"));
    EXPECT_TRUE(startedAfterStartup().empty());
    // One more key than with a single erase answer: 2 + 11 + 4 = 17.
    size_t pause = 2 + strlen("D:\\RUN.CMD\r") + 4;
    const auto& screen = screenAtKey(pause);
    // not cleared on this path: the notice stands below the menu and the questions
    EXPECT_EQ(screen.text(2, 8, 19), "Create Archive Menu");
    EXPECT_EQ(screen.text(18, 0, 13), "Erase the tap");
    EXPECT_EQ(screen.text(23, 0, 55), notice);
}

TEST_F(Scenario, EraseWithoutTapeDirectoryAsksNothingMoreAndKeepsTheFile) {
    // An empty option means that no tape directory is used, so there is no directory file to ask
    // about.
    writeConfig("KOVRANEX.CFG", [](Settings& s) { s.tapeDirectoryOption[0] = '\0'; });
    std::ofstream(home + "/TAR_TAPE.DIR") << "directory";
    EXPECT_EQ(run(" 38y 0n"), 0);  // the blank is the pause, not a second answer
    EXPECT_TRUE(exists(home + "/TAR_TAPE.DIR"));
    auto runs = startedAfterStartup();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"TAPE.EXE", "ERASE"}));
    // The -D option and its path are gone, but the blanks on both sides stay, which gives two
    // blanks between -M and --reset-archive.
    EXPECT_EQ(lastBlock(), "TAR.EXE|-c   -p  -E  -M  --reset-archive -P -pp  C:/");
}

// One row joins a stored procedure and the key typed at the question with everything that depends
// on them: the argument, the value in the menu and the wording of the question.
struct GenerationCase {
    int procedure;
    char answer;
    const char* argument;
    const char* shown;  // item 7 after the answer
    const char* procedureText;
    const char* secondAnswer;
    const char* secondRemark;
};

// GoogleTest calls this to describe a failing case; without it the struct would be printed as raw
// bytes.
void PrintTo(const GenerationCase& c, std::ostream* os) {
    *os << "procedure " << c.procedure << " answer " << c.answer;
}

// Scenario is already a test fixture, so only the parameter interface is added to it.
class CreateGeneration : public Scenario, public ::testing::WithParamInterface<GenerationCase> {};

TEST_P(CreateGeneration, TheGenerationArgumentComesFromProcedureAndAnswer) {
    const GenerationCase& c = GetParam();
    writeConfig("KOVRANEX.CFG", [&](Settings& s) { s.backupProcedure = c.procedure; });
    // The answer is key 3, so the question is on screen 3, and screen 4 is the menu redrawn with
    // the new value.
    EXPECT_EQ(run(std::string(" 37") + c.answer + "8n 0n"), 0);
    const auto& question = screenAtKey(3);
    EXPECT_EQ(question.text(16, 0, 46), "The procedure currently being requested is ...");
    EXPECT_EQ(question.text(17, 8, static_cast<int>(strlen(c.procedureText))), c.procedureText);
    EXPECT_EQ(question.text(19, 0, 40), "Enter Type of Generation to be produced:");
    EXPECT_EQ(question.text(20, 4, 45), "1 - First Generation      (Archive all files)");
    // Padding and then cutting to 26 cells makes both wordings comparable at one width: "2 -
    // Incremental" has 15 characters and gets 11 blanks, which proves the gap before the remark at
    // column 30 is empty.
    EXPECT_EQ(question.text(21, 4, 26), (c.secondAnswer + std::string(26, ' ')).substr(0, 26));
    EXPECT_EQ(question.text(21, 30, static_cast<int>(strlen(c.secondRemark))), c.secondRemark);
    EXPECT_EQ(question.cursorRow, 19);
    EXPECT_EQ(question.cursorCol, 42);
    EXPECT_EQ(screenAtKey(4).text(10, 48, 11), c.shown);
    // The neighbours on both sides are part of the search. Without the following " -P" a search
    // for --archive would also accept --archive-only.
    std::string expected = std::string(" -D C:\\TAR_TAPE.DIR ") + c.argument + " -P -pp ";
    EXPECT_NE(lastBlock().find(expected), std::string::npos) << lastBlock();
    // Choosing a generation is no change of the settings and gives no success tone.
    EXPECT_EQ(successTones(), 0);
}

// Four procedures with two answers each. Answer 1 gives the same argument for 0 and 1, and again
// for 2 and 3; only answer 2 tells the members of a pair apart, as with -G i against -G s.
INSTANTIATE_TEST_SUITE_P(
    AllProcedures, CreateGeneration,
    ::testing::Values(
        GenerationCase{0, '1', "-G f -g C:\\TAR_TAPE.DMP", "First      ", "Based on date: First, Incremental, (...)",
                       "2 - Incremental", "(Archive files changed since last backup)"},
        GenerationCase{0, '2', "-G i -g C:\\TAR_TAPE.DMP", "Incremental", "Based on date: First, Incremental, (...)",
                       "2 - Incremental", "(Archive files changed since last backup)"},
        GenerationCase{1, '1', "-G f -g C:\\TAR_TAPE.DMP", "First      ", "Based on date: First, Second, (...)",
                       "2 - Second Generation", "(Archive files changed since First Gen)"},
        GenerationCase{1, '2', "-G s -g C:\\TAR_TAPE.DMP", "Second     ", "Based on date: First, Second, (...)",
                       "2 - Second Generation", "(Archive files changed since First Gen)"},
        GenerationCase{2, '1', "--reset-archive", "First      ", "Based on archive bit: First, Incremental, (...)",
                       "2 - Incremental", "(Archive files changed since last backup)"},
        GenerationCase{2, '2', "--archive", "Incremental", "Based on archive bit: First, Incremental, (...)",
                       "2 - Incremental", "(Archive files changed since last backup)"},
        GenerationCase{3, '1', "--reset-archive", "First      ", "Based on archive bit: First, Second, (...)",
                       "2 - Second Generation", "(Archive files changed since First Gen)"},
        GenerationCase{3, '2', "--archive-only", "Second     ", "Based on archive bit: First, Second, (...)",
                       "2 - Second Generation", "(Archive files changed since First Gen)"}));

TEST_F(Scenario, ReenteringTheCreateMenuStartsAgainAtFirstGeneration) {
    writeConfig();
    // answer 2, leave, enter again and create
    EXPECT_EQ(run(" 372038n 0n"), 0);
    // Screen 4 is the menu after answer 2, screen 6 the same menu entered anew. The generation
    // lives only as long as one visit.
    EXPECT_EQ(screenAtKey(4).text(10, 48, 11), "Incremental");
    EXPECT_EQ(screenAtKey(6).text(10, 48, 11), "First      ");
    EXPECT_NE(lastBlock().find(" --reset-archive "), std::string::npos) << lastBlock();
}

TEST_F(Scenario, AWrongGenerationAnswerKeepsTheChoice) {
    writeConfig();
    EXPECT_EQ(run(" 3727x 0"
                  "0n"),
              0);
    EXPECT_EQ(screenAtKey(6).text(23, 0, 28), "Response must be '1' or '2'.");
    EXPECT_EQ(screenAtKey(6).text(24, 0, 23), "Press a key to continue");
    // The earlier answer was 2 so that keeping it can be told from falling back to First.
    EXPECT_EQ(screenAtKey(7).text(10, 48, 11), "Incremental");
    EXPECT_EQ(errorTones(), 1);
}

TEST_F(Scenario, SubdirectoriesChangeIsSavedBeforeTheCreateRuns) {
    writeConfig();
    std::string savedAtCreate;
    // The hook looks at the saved settings at the moment the create starts. A look after run could
    // not tell whether saving came before or after it.
    term.onStart = [&](const platform::ChildRequest& r) {
        if (r.argv.size() > 1 && r.argv[1] == "-c") savedAtCreate = savedSettings().noSubdirectoriesOption;
    };
    // N (a change, a tone), N again (no tone), a wrong key (error), then create
    EXPECT_EQ(run(" 36n6n6x 8n 0n"), 0);
    EXPECT_EQ(screenAtKey(3).text(16, 0, 46), "Do you want to process subdirectories?  (Y/N):");
    EXPECT_EQ(screenAtKey(3).text(17, 4, 31), "Y - YES, process subdirectories");
    EXPECT_EQ(screenAtKey(3).text(18, 4, 37), "N - NO, do not process subdirectories");
    EXPECT_EQ(screenAtKey(3).cursorCol, 48);
    EXPECT_EQ(screenAtKey(4).text(9, 48, 3), "NO ");
    EXPECT_EQ(screenAtKey(8).text(23, 0, 30), "Response must be 'Y', or 'N'. ");
    EXPECT_EQ(successTones(), 1);
    EXPECT_EQ(errorTones(), 1);
    EXPECT_EQ(savedAtCreate, "-Y");
    // The switch fills the place between -p and -E, where the default text has two blanks.
    EXPECT_EQ(lastBlock(), "TAR.EXE|-c   -p -Y -E  -M -D C:\\TAR_TAPE.DIR --reset-archive -P -pp  C:/");
}

TEST_F(Scenario, AChangeIsSavedOnLeavingAndAKeyWithoutItemOnlySoundsTheErrorTone) {
    setDefaultSettings();
    // createMenu is called directly instead of through run, so the test sets the settings and the
    // menu state itself, and its keys count from the first one read in this menu.
    menuDepth = 1;
    menuChoice[0] = '3';
    term.type("96n0");
    createMenu();
    EXPECT_EQ(errorTones(), 1);
    EXPECT_EQ(screenAtKey(1).text(23, 0, 30), std::string(30, ' '));
    EXPECT_EQ(screenAtKey(1).text(2, 8, 19), "Create Archive Menu");
    EXPECT_EQ(successTones(), 1);
    // Leaving with 0 saves the change and clears the mark that asks for saving.
    EXPECT_EQ(settingsChanged, 0);
    EXPECT_STREQ(savedSettings().noSubdirectoriesOption, "-Y");
    EXPECT_TRUE(term.starts.empty());
}

TEST_F(Scenario, YesToSubdirectoriesEmptiesTheSwitchOnceAndShowsYes) {
    setDefaultSettings();
    // Starting from -Y makes the first yes a real change; with the default it would already be in
    // force.
    strcpy(settings.noSubdirectoriesOption, "-Y");
    menuDepth = 1;
    menuChoice[0] = '3';
    term.type("6y6Y0");
    createMenu();
    EXPECT_EQ(screenAtKey(0).text(9, 48, 3), "NO ");
    EXPECT_EQ(screenAtKey(2).text(9, 48, 3), "YES");
    EXPECT_EQ(successTones(), 1);  // the second yes changes nothing
    EXPECT_STREQ(savedSettings().noSubdirectoriesOption, "");
}

TEST_F(Scenario, AProcedureOutOfRangeInMemoryIsTakenAsTheDefault) {
    setDefaultSettings();
    // This test starts a program, unlike the two before it, so the program paths are set up as
    // well.
    deriveProgramPaths();
    settings.backupProcedure = 7;
    menuDepth = 1;
    menuChoice[0] = '3';
    // answer 2, then create without erase, the pause
    term.type("728n ");
    createMenu();
    // The value 7 gives the wording, and below the --archive argument, of procedure 2.
    EXPECT_EQ(screenAtKey(1).text(17, 8, 47), "Based on archive bit: First, Incremental, (...)");
    EXPECT_EQ(screenAtKey(1).text(21, 4, 15), "2 - Incremental");
    EXPECT_EQ(screenAtKey(2).text(10, 48, 11), "Incremental");
    EXPECT_EQ(lastBlock(), "TAR.EXE|-c   -p  -E  -M -D C:\\TAR_TAPE.DIR --archive -P -pp  C:/");
}
