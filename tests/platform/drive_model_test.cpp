// The drive model: the map file, names to host paths, current directories.
#include "platform/drive_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/platform/temp_tree.h"

namespace {

// Checks how a drive model turns drive-letter names into host paths while keeping a default drive
// and one current directory per drive. Every test starts with C on c, D on d, and a model that has
// adopted C's root. The roots are mapped before the working directory is adopted, so there are
// drives to match it against. Tests then change the model through one call and read the effect
// back through others, so a drive that should not have moved is checked as well.
struct Drives : ::testing::Test {
    TempTree tree;
    platform::DriveModel model;
    std::string c, d;
    void SetUp() override {
        c = tree.dir("c");
        d = tree.dir("d");
        tree.dir("d/work/deep");
        model.mapDrive('C', c);
        model.mapDrive('D', d);
        model.adoptWorkingDirectory(c);
    }
};

TEST_F(Drives, NamesTranslateByTheirForm) {
    // D gets a current directory while C stays the default. So D:x lands in d/work, while \top and
    // rel\file, which name no drive, land on C.
    ASSERT_EQ(model.setCurrentDir("D:\\work"), NO_ERROR);
    struct {
        const char* name;
        std::string host;
    } cases[] = {
        {"C:\\TAR_TAPE.DIR", c + "/TAR_TAPE.DIR"},
        {"c:/a/b", c + "/a/b"},
        {"D:x", d + "/work/x"},
        {"D:\\x", d + "/x"},
        {"\\top", c + "/top"},
        {"rel\\file", c + "/rel/file"},
        {"/etc/hosts", "/etc/hosts"},
        {"D:..\\..\\..\\up", d + "/up"},  // never above the drive's root
        {"C:\\a b\\c d", c + "/a b/c d"},
    };
    for (const auto& k : cases) {
        std::string host;
        EXPECT_EQ(model.translate(k.name, host), NO_ERROR) << k.name;
        EXPECT_EQ(host, k.host) << k.name;
    }
    std::string host;
    EXPECT_EQ(model.translate("Q:\\x", host), ERROR_INVALID_DRIVE);
}

TEST_F(Drives, CurrentDirectoriesAreKeptPerDrive) {
    // Drives are numbered from 1 for A, so 3 is C and 4 is D. An empty current directory means the
    // drive's root.
    EXPECT_EQ(model.defaultDrive(), 3);
    EXPECT_EQ(model.currentDir(3), "");
    EXPECT_EQ(model.setCurrentDir("D:\\work\\deep"), NO_ERROR);
    EXPECT_EQ(model.currentDir(4), "work\\deep");
    EXPECT_EQ(model.currentDir(3), "");
    EXPECT_EQ(model.setDefaultDrive(4), NO_ERROR);
    EXPECT_EQ(model.hostCurrentDir(), d + "/work/deep");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // getcwd reports the path with symbolic links resolved, so this comparison also relies on the
    // tree's own path containing none.
    EXPECT_EQ(std::string(cwd), d + "/work/deep");  // the process follows
    EXPECT_EQ(model.setCurrentDir("\\"), NO_ERROR);
    EXPECT_EQ(model.currentDir(4), "");
    EXPECT_EQ(model.setCurrentDir("work"), NO_ERROR);
    EXPECT_EQ(model.currentDir(4), "work");
    // A failed change must leave the old directory in place, as must the failed switch to drive 17
    // (Q, unmapped) for the default drive.
    EXPECT_EQ(model.setCurrentDir("missing"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(model.currentDir(4), "work");
    EXPECT_EQ(model.setDefaultDrive(17), ERROR_INVALID_DRIVE);
    EXPECT_EQ(model.defaultDrive(), 4);
}

TEST_F(Drives, AHostPathMovesTheDriveThatHoldsItOrFails) {
    // C is the default here, yet D moves: the drive is chosen by whose root contains the host
    // path.
    EXPECT_EQ(model.setCurrentDir(d + "/work/deep"), NO_ERROR);
    EXPECT_EQ(model.currentDir(4), "work\\deep");
    EXPECT_EQ(model.currentDir(3), "");
    std::string outside = tree.dir("outside");  // under no drive's root
    EXPECT_EQ(model.setCurrentDir(outside), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(model.currentDir(3), "");
    EXPECT_EQ(model.currentDir(4), "work\\deep");
}

TEST_F(Drives, CreateDirFollowsThePathRules) {
    ASSERT_EQ(model.setDefaultDrive(4), NO_ERROR);
    ASSERT_EQ(model.setCurrentDir("work"), NO_ERROR);
    EXPECT_EQ(model.createDir("new"), NO_ERROR);
    EXPECT_EQ(model.setCurrentDir("new"), NO_ERROR);
    EXPECT_EQ(model.currentDir(4), "work\\new");
    EXPECT_EQ(model.createDir("\\rooted"), NO_ERROR);
    EXPECT_EQ(model.setCurrentDir("D:\\rooted"), NO_ERROR);
    EXPECT_NE(model.createDir("\\rooted"), NO_ERROR);  // exists
    // Only the last component is created. The current directory is now D:\rooted, which has no a\b
    // to hold c.
    EXPECT_EQ(model.createDir("a\\b\\c"), ERROR_PATH_NOT_FOUND);
}

TEST_F(Drives, TheStartingDriveIsTheLongestPrefix) {
    platform::DriveModel nested;
    // Z's root is a prefix of every absolute path, so both drives match the directory; D must win
    // because its root is longer.
    nested.mapDrive('Z', "/");
    nested.mapDrive('D', d);
    nested.adoptWorkingDirectory(d + "/work/deep");
    EXPECT_EQ(nested.defaultDrive(), 4);
    EXPECT_EQ(nested.currentDir(4), "work\\deep");
}

TEST_F(Drives, TheMapFileReplacesDrivesLetterByLetter) {
    // The text mixes a comment, an empty line and stray blanks around a path, none of which may
    // count as errors. E is added, C is replaced, and D, which the file does not mention, keeps
    // its root.
    std::string map = tree.file("drives", "# backups\n\nE: " + d + "/work\nC:  " + d + "  \n");
    std::vector<std::string> errors;
    ASSERT_TRUE(model.loadMap(map, errors));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(model.root(5), d + "/work");
    EXPECT_EQ(model.root(3), d);
    EXPECT_EQ(model.root(4), d);
}

TEST_F(Drives, ABadMapLineIsNamedAndTheLinesAfterItStillCount) {
    // The first line lacks the colon and the third has a relative path; the second and fourth are
    // good. Hence two errors, each starting with the file name and line number, and drives 6 (F)
    // and 8 (H) mapped but not 7 (G).
    std::string map = tree.file("drives", "E /x\nF: " + d + "\nG: relative\nH: " + d + "/work\n");
    std::vector<std::string> errors;
    EXPECT_FALSE(model.loadMap(map, errors));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind(map + ":1: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind(map + ":3: ", 0), 0u) << errors[1];
    EXPECT_EQ(model.root(6), d);
    EXPECT_FALSE(model.hasDrive(7));
    EXPECT_EQ(model.root(8), d + "/work");
}

TEST_F(Drives, TheEnvironmentModelKeepsTheMapErrors) {
    std::string map = tree.file("drives", "D: " + d + "\nnonsense\n");
    // The variable is set only around the construction, so later tests in this process do not pick
    // up this map.
    setenv("KOVRANEX_DRIVES", map.c_str(), 1);
    platform::DriveModel fromFile = platform::DriveModel::fromEnvironment("");
    unsetenv("KOVRANEX_DRIVES");
    EXPECT_EQ(fromFile.root(4), d);
    ASSERT_EQ(fromFile.mapErrors().size(), 1u);
    EXPECT_NE(fromFile.mapErrors()[0].find(":2: "), std::string::npos);
}

}  // namespace
