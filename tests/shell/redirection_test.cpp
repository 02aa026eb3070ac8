// Redirected extraction: the drive and directory prompts, the kit started
// in the destination, the script's drive and CHDIR lines, and the return to
// the starting drive and directory, also from one longer than 127 bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/drive_model.h"
#include "tests/shell/scenario.h"

namespace {

const std::string scriptStart = "ECHO OFF\r\nK:\\TAPE.EXE LOAD\r\nK:\\TAPE.EXE BLOCKSIZE 512\r\n";
const std::string extractLine = "K:\\TAR.EXE -x  -p  -E  -D C:\\TAR_TAPE.DIR  -pp  C:/   \r\n";
const std::string extractText = "-x  -p  -E  -D C:\\TAR_TAPE.DIR  -pp  C:/";
const std::string config = "C:\\KOVRANEX.CFG";  // found from any directory of C:
const std::string openScript = " 2D:\\RUN.CMD\r";
// random extract menu, redirection, continue
const std::string redirect = "67n9";

class Redirection : public Scenario {
protected:
    // Makes home/<relative> and the current directory of C:, the default drive.
    void startIn(const std::string& relative) {
        std::string path = home;
        std::string piece;
        for (char c : relative + "\\") {
            if (c != '\\') {
                piece += c;
                continue;
            }
            path += "/" + piece;
            mkdir(path.c_str(), 0755);
            piece.clear();
        }
        ASSERT_EQ(platform::drives().setCurrentDir("\\" + relative), NO_ERROR);
    }

    void expectBackIn(const std::string& relative) {
        EXPECT_EQ(platform::drives().defaultDrive(), 3);
        EXPECT_EQ(platform::drives().currentDir(3), relative);
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        EXPECT_EQ(std::string(cwd), platform::drives().hostCurrentDir());
    }
};

// A directory path of exactly length bytes: names of 40 letters, the last
// one making up the rest.
std::string deepPath(size_t length) {
    std::string path;
    for (char c = 'a'; path.size() + 41 + 41 <= length; ++c) path += std::string(40, c) + "\\";
    return path + std::string(length - path.size(), 'z');
}

}  // namespace

TEST_F(Redirection, ExecuteModeRunsTheKitInTheDestinationAndComesBack) {
    writeConfig();
    startIn("work");
    EXPECT_EQ(run(" " + redirect + "dout\r 0n", config), 0);
    const auto& drive = screenAtKey(5);
    EXPECT_EQ(drive.text(16, 0, 34), "Enter letter of destination drive:");
    EXPECT_EQ(drive.text(2, 8, 30), "Random (QFA) File Extract Menu");  // below the menu
    EXPECT_EQ(drive.cursorRow, 16);
    EXPECT_EQ(drive.cursorCol, 36);
    const auto& directory = screenAtKey(6);
    EXPECT_EQ(directory.text(16, 36, 1), "D");
    EXPECT_EQ(directory.text(17, 0, 64), "Enter destination directory:" + std::string(36, ' '));
    EXPECT_EQ(directory.cursorRow, 17);
    EXPECT_EQ(directory.cursorCol, 30);

    ASSERT_EQ(startedAfterStartup().size(), 1u);
    EXPECT_EQ(term.starts[3].argv, words("TAR.EXE", extractText));
    EXPECT_EQ(term.starts[3].cwd, data + "/out");
    EXPECT_TRUE(exists(data + "/out"));
    expectBackIn("work");
    EXPECT_EQ(platform::drives().currentDir(4), "out");  // the destination drive stays there
}

TEST_F(Redirection, ScriptModeWritesTheSevenLinesAndStillMovesAndComesBack) {
    writeConfig();
    startIn("work");
    EXPECT_EQ(run(openScript + redirect + "dout\r 0n", config), 0);
    EXPECT_EQ(readFile(data + "/RUN.CMD"), scriptStart + "D:\r\n" + "CHDIR \\\r\n" + "CHDIR out\r\n" + extractLine +
                                               "C:\r\n" + "CHDIR \\\r\n" + "CHDIR work\r\n");
    EXPECT_TRUE(startedAfterStartup().empty());
    EXPECT_TRUE(exists(data + "/out"));
    EXPECT_EQ(platform::drives().currentDir(4), "out");
    expectBackIn("work");
}

TEST_F(Redirection, TheStartingDriveAsDestinationComesBackFromTheRootToItsDirectory) {
    writeConfig();
    startIn("work");
    EXPECT_EQ(run(" " + redirect + "cout\r 0n", config), 0);
    ASSERT_EQ(startedAfterStartup().size(), 1u);
    EXPECT_EQ(term.starts[3].cwd, home + "/out");
    EXPECT_FALSE(exists(home + "/work/out"));
    expectBackIn("work");
}

TEST_F(Redirection, WrongDriveKeysBringThePromptBackSilentlyAndAnEmptyLineTakesTheRoot) {
    writeConfig();
    // Q is not mapped, then a digit, a function key, and d in lower case
    term.type(openScript + redirect + "q5");
    term.functionKey();
    EXPECT_EQ(run("d\r 0n", config), 0);
    size_t first = openScript.size() + redirect.size();
    for (size_t k = first; k <= first + 3; ++k) {
        EXPECT_EQ(screenAtKey(k).text(16, 0, 37), "Enter letter of destination drive:   ") << k;
        EXPECT_EQ(screenAtKey(k).cursorCol, 36) << k;
    }
    EXPECT_EQ(screenAtKey(first + 4).text(16, 36, 1), "D");
    EXPECT_EQ(errorTones(), 0);
    EXPECT_EQ(readFile(data + "/RUN.CMD"), scriptStart + "D:\r\n" + "CHDIR \\\r\n" + "CHDIR \r\n" + extractLine +
                                               "C:\r\n" + "CHDIR \\\r\n" + "CHDIR \r\n");
    EXPECT_EQ(platform::drives().currentDir(4), "");
    expectBackIn("");
}

TEST_F(Redirection, ALeadingBackslashIsAskedAgainFromWhereItLeftTheDrive) {
    writeConfig();
    // "\out" is created and entered but reported as "out"; ".." climbs to the
    // root (reported empty, asked again); then "out" is taken
    EXPECT_EQ(run(" " + redirect + "d\\out\r..\rout\r 0n"), 0);
    size_t again = 1 + redirect.size() + 1 + 5;
    EXPECT_EQ(screenAtKey(again).text(17, 0, 28), "Enter destination directory:");
    EXPECT_EQ(screenAtKey(again).text(17, 30, 4), "    ");  // the prompt's blanks wipe the old echo
    EXPECT_EQ(screenAtKey(again).cursorCol, 30);
    ASSERT_EQ(startedAfterStartup().size(), 1u);
    EXPECT_EQ(term.starts[3].cwd, data + "/out");
    EXPECT_FALSE(exists(data + "/out/out"));
    expectBackIn("");
}

TEST_F(Redirection, AStartingDirectoryLongerThan127BytesIsReturnedTo) {
    writeConfig();
    std::string deep = deepPath(247);  // its CHDIR line is the longest a script line can be
    startIn(deep);
    EXPECT_EQ(run(openScript + redirect + "dout\r 0n", config), 0);
    EXPECT_EQ(readFile(data + "/RUN.CMD"), scriptStart + "D:\r\n" + "CHDIR \\\r\n" + "CHDIR out\r\n" + extractLine +
                                               "C:\r\n" + "CHDIR \\\r\n" + "CHDIR " + deep + "\r\n");
    expectBackIn(deep);
}

TEST_F(Redirection, AStartingDirectoryTooLongForAScriptLineIsRefusedBeforeAnyLine) {
    writeConfig();
    std::string deep = deepPath(248);
    startIn(deep);
    // the refusal's pause, then the menu again, left with 0
    EXPECT_EQ(run(openScript + redirect + " 00n", config), 0);
    const auto& refusal = screenAtKey(openScript.size() + redirect.size());
    EXPECT_EQ(refusal.text(23, 0, 40), "The current directory is too long for a ");
    EXPECT_EQ(refusal.text(24, 0, 23), "Press a key to continue");
    EXPECT_EQ(refusal.text(16, 0, 34), std::string(34, ' '));  // no drive prompt
    EXPECT_EQ(errorTones(), 1);
    EXPECT_EQ(readFile(data + "/RUN.CMD"), scriptStart);
    EXPECT_EQ(screenAtKey(openScript.size() + redirect.size() + 1).text(2, 8, 30), "Random (QFA) File Extract Menu");
    expectBackIn(deep);
}
