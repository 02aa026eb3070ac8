// The main menu, its keys, and the tones.
#include <cstring>

#include "shell/console.h"
#include "shell/emit.h"
#include "tests/shell/scenario.h"

// Checks the main menu's screen, its answer to keys without an item, the tones, the menu path and
// the prompt functions. The first two tests run the whole program through run. The others call the
// shell functions directly, and those that ask something queue their keys with term.type before
// the call, then check the returned value and the current screen.
TEST_F(Scenario, MainMenuShowsItsItemsAndWaitsBehindThePrompt) {
    writeConfig();
    EXPECT_EQ(run(" 0n"), 0);
    const platform::Screen& menu = screenAtKey(1);
    const char* rows[] = {
        "1 - Configure KOVRANEX",
        "2 - Set KOVRANEX Mode to GENERATE .CMD FILE",
        "3 - Create a Tape Archive",
        "4 - List the Table of Contents of a Tape Archive",
        "5 - Compare files in a Tape Archive",
        "6 - Extract from a Tape Archive--Random (QFA)",
        "7 - Extract from a Tape Archive--Sequential",
        "8 - TAPE Utility Functions",
    };
    for (int i = 0; i < 8; ++i) EXPECT_EQ(menu.text(4 + i, 4, strlen(rows[i])), rows[i]) << dump(menu);
    EXPECT_EQ(menu.text(2, 0, 17), "        Main Menu");  // no menu path
    EXPECT_EQ(menu.text(14, 8, 51), "Enter your choice (1,2,3,4,5,6,7,8,0=Exit Program):");
    EXPECT_EQ(menu.cursorRow, 14);
    EXPECT_EQ(menu.cursorCol, 61);
    EXPECT_EQ(menu.text(0, 0, 80), "   KOVRANEX             Tape Archive Menus for the Kit             Vers 1.0     ");
}

TEST_F(Scenario, AKeyWithoutAnItemSoundsTheErrorToneOnly) {
    writeConfig();
    term.type(" 9");
    // Function and cursor keys are queued by calls of their own, in reading order, ahead of the
    // "0n" that run appends.
    term.functionKey();
    term.cursorKey();
    EXPECT_EQ(run("0n"), 0);
    EXPECT_EQ(errorTones(), 3);
    // Key 1 is the "9", so screens 2 to 4 each show the state just after one of the three refused
    // keys.
    for (size_t k = 2; k <= 4; ++k) {
        EXPECT_EQ(screenAtKey(k).text(23, 0, 80), std::string(80, ' '));
        EXPECT_EQ(screenAtKey(k).text(24, 0, 80), std::string(80, ' '));
    }
}

TEST_F(Scenario, TonesAreFiveCallsOfFallingLength) {
    errorTone();
    successTone();
    std::vector<std::pair<unsigned, unsigned>> heard;
    for (const auto& t : term.tones) heard.push_back({t.frequency, t.milliseconds});
    // Each pitch is about a tenth above the one before, cut to a whole number, as 6655 leads to
    // 7320. The fixture counts tones by the first pitch, 50 or 5000, which occurs once in each.
    std::vector<std::pair<unsigned, unsigned>> expected = {{50, 10},   {55, 9},   {60, 8},   {66, 7},   {72, 6},
                                                           {5000, 10}, {5500, 9}, {6050, 8}, {6655, 7}, {7320, 6}};
    EXPECT_EQ(heard, expected);
}

TEST_F(Scenario, MenuPathShowsTheKeysThatLedToTheMenu) {
    struct {
        int depth;
        const char* keys;
        const char* shown;
    } cases[] = {{1, "3", "3"}, {2, "14", "1.4"}};
    for (const auto& c : cases) {
        clearScreen();
        menuDepth = c.depth;
        memcpy(menuChoice, c.keys, strlen(c.keys));
        drawMenuPath();
        // Comparing four columns also checks that the rest of the path area is blank: "3" must be
        // followed by three blanks.
        EXPECT_EQ(term.text(2, 0, 4), std::string(c.shown) + std::string(4 - strlen(c.shown), ' '));
    }
}

TEST_F(Scenario, QuestionsTakeTheirAnswersAndRefuseOthers) {
    // The "y" answers the first question and the "x" is left for the second, which refuses it,
    // waits for the blank and returns 0.
    term.type("yx");
    EXPECT_EQ(askYesNo("Q?", 2, "Y - YES, a", "N - NO, b"), 'Y');
    EXPECT_EQ(term.screen.cursorCol, 4);
    term.type(" ");  // the pause
    EXPECT_EQ(askYesNo("Q?", 2, "Y - YES, a", "N - NO, b"), 0);
    EXPECT_EQ(errorTones(), 1);
    EXPECT_EQ(term.text(23, 0, 30), "Response must be 'Y', or 'N'. ");
    term.type("q");
    EXPECT_FALSE(askConfirm("Sure?", 17));
    // Still one: askConfirm takes any such key as a no, without the tone that askYesNo gives.
    EXPECT_EQ(errorTones(), 1);
    const char* lines[] = {"1 - one", "2 - two"};
    term.type("2");
    EXPECT_EQ(askChoice("Pick:", lines, 2, "12", choice2Message, 28), '2');
    term.type("3 ");
    EXPECT_EQ(askChoice("Pick:", lines, 2, "12", choice2Message, 28), 0);
    EXPECT_EQ(term.text(23, 0, 28), "Response must be '1' or '2'.");
}

TEST_F(Scenario, LinePromptStopsAtThirtyCharacters) {
    // The last five of the 35 letters are dropped at the limit. Two backspaces bring 30 down to
    // 28, and "bc" fills the line to 30 again.
    term.type(std::string(35, 'a') + "\b\bbc\r");
    EXPECT_EQ(std::string(promptLine("Name:")), std::string(28, 'a') + "bc");
    term.type("\r");
    EXPECT_EQ(std::string(promptLine("Name:")), "");
}
