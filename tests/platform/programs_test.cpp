// Starting programs: argument words, finding the program file, failures,
// and the real start that never goes through a shell.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/backend.h"
#include "platform/drive_model.h"
#include "platform/test_backend.h"
#include "tests/platform/temp_tree.h"

namespace {

// Checks how DosExecPgm turns a program name and an argument block into a start, and how
// spawnAndWait carries out a real one. For the first part the fixture installs a test backend, and
// the tests read the file, words and directory of each start from term.starts. The kit directory
// is reachable as K and holds one file with execute permission and one without. The last two tests
// call spawnAndWait directly with host paths and run real programs.
struct Programs : ::testing::Test {
    TempTree tree;
    platform::TestBackend term;
    std::string kit;
    void SetUp() override {
        kit = tree.dir("kit");
        tree.file("kit/TAR.EXE", "#!/bin/sh\n", 0755);
        tree.file("kit/DATA.TXT", "not a program", 0644);
        tree.dir("work");
        platform::drives() = platform::DriveModel{};
        platform::drives().mapDrive('C', tree.root);
        platform::drives().mapDrive('K', kit);
        platform::drives().adoptWorkingDirectory(tree.root);
        platform::setBackend(&term);
    }
    // The backend is a member of the fixture and dies with it, so the global pointer must be
    // cleared first.
    void TearDown() override { platform::setBackend(nullptr); }
    // The size passed is always 50, so a caller's own buffer must hold at least that many.
    APIRET exec(const char* block, const char* program, char* failName = nullptr) {
        RESULTCODES result;
        char fail[50];
        return DosExecPgm(failName ? failName : fail, 50, EXEC_SYNC, block, nullptr, &result, program);
    }
};

TEST_F(Programs, TheArgumentTextIsSplitAtRunsOfBlanks) {
    ASSERT_EQ(platform::drives().setCurrentDir("work"), NO_ERROR);
    // The block is the program's own name, a zero byte, then the argument text. The first word
    // comes from the block and the file from the program name. Blanks always split, so C:/My Files
    // becomes two words, and the trailing blank adds none.
    ASSERT_EQ(exec("TAR.EXE\0-c  -p   C:/My Files \0", "K:\\TAR.EXE"), NO_ERROR);
    ASSERT_EQ(term.starts.size(), 1u);
    EXPECT_EQ(term.starts[0].argv, (std::vector<std::string>{"TAR.EXE", "-c", "-p", "C:/My", "Files"}));
    EXPECT_EQ(term.starts[0].file, kit + "/TAR.EXE");
    EXPECT_EQ(term.starts[0].cwd, tree.root + "/work");
}

TEST_F(Programs, ProgramsThatCannotStartSayWhy) {
    char fail[50];
    EXPECT_EQ(exec("X\0\0", "K:\\NONE.EXE", fail), ERROR_FILE_NOT_FOUND);
    // The name comes back as the caller wrote it, not as a host path.
    EXPECT_STREQ(fail, "K:\\NONE.EXE");
    // This file exists but has mode 0644, so the refusal differs from that for a missing one.
    EXPECT_EQ(exec("X\0\0", "K:\\DATA.TXT"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(exec("X\0\0", "Q:\\TAR.EXE"), ERROR_INVALID_DRIVE);
    EXPECT_EQ(exec("X\0\0", ""), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(exec("X\0\0", "no-such-program-anywhere"), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(term.starts.empty());
}

TEST_F(Programs, ABareNameIsFoundOnPath) {
    ASSERT_EQ(exec("sh\0\0", "sh"), NO_ERROR);
    ASSERT_EQ(term.starts.size(), 1u);
    // Only the ending is compared, as the directory depends on the host's PATH.
    EXPECT_EQ(term.starts[0].file.substr(term.starts[0].file.size() - 3), "/sh");
}

TEST_F(Programs, ARealStartPassesMetacharactersAsPlainWords) {
    std::string work = tree.root + "/work";
    // The name is one argument full of shell syntax. A shell would cut it at the semicolon and run
    // the other touch commands, leaving the pwned files looked for below.
    std::string marker = work + "/x;touch pwned $(touch pwned2) `touch pwned3` && touch pwned4";
    platform::ChildRequest request{
        "/usr/bin/touch", {"touch", "x;touch pwned $(touch pwned2) `touch pwned3` && touch pwned4"}, work};
    platform::ChildOutcome outcome = platform::spawnAndWait(request);
    EXPECT_EQ(outcome.rc, NO_ERROR);
    EXPECT_EQ(outcome.result, 0u);
    EXPECT_EQ(access(marker.c_str(), F_OK), 0);  // one file of that whole name
    for (const char* other : {"/pwned", "/pwned2", "/pwned3", "/pwned4"})
        EXPECT_NE(access((work + other).c_str(), F_OK), 0) << other;
}

TEST_F(Programs, ARealStartReportsExitCodesAndFailedExecs) {
    // A program that ran and failed reports through result; one that never started reports through
    // rc. In the last case the program exists and the working directory does not, hence the path
    // error.
    EXPECT_EQ(platform::spawnAndWait({"/bin/false", {"false"}, "/"}).result, 1u);
    EXPECT_EQ(platform::spawnAndWait({tree.root + "/nothing", {"x"}, "/"}).rc, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(platform::spawnAndWait({"/bin/true", {"true"}, tree.root + "/gone"}).rc, ERROR_PATH_NOT_FOUND);
}

}  // namespace
