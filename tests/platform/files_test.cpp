// The file calls: open actions and return codes, sharing, atomic replace.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/drive_model.h"
#include "platform/platform.h"
#include "tests/platform/temp_tree.h"

namespace {

// Runs the Dos file calls on a real temporary tree mapped as C, and looks at the result through
// the host's own calls where the return code is not enough. The constants combine a mode that
// shares with nobody with the open actions, and the fixture's open() passes them to DosOpen. The
// drive model is shared by the whole process, so the fixture rebuilds it before each test; bare
// names then resolve in the tree's root. DosClose matters to the outcome: it lets the next opener
// in and puts a replaced file's new contents in place.
constexpr ULONG readMode = OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READONLY;
constexpr ULONG writeMode = OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE;
// An action word joins two answers, one for a missing file and one for an existing file. This one
// never creates; the two below create a missing file and differ in whether an old one is replaced
// or opened as it is.
constexpr ULONG openExisting = OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS;
constexpr ULONG replace = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
constexpr ULONG createOrOpen = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS;

struct Files : ::testing::Test {
    TempTree tree;
    void SetUp() override {
        // Assigning a fresh model drops the mappings and current directories an earlier test left
        // behind.
        platform::drives() = platform::DriveModel{};
        platform::drives().mapDrive('C', tree.root);
        platform::drives().adoptWorkingDirectory(tree.root);
    }
    // A test that does not care which action was taken leaves the pointer out, and the answer goes
    // to a local.
    APIRET open(const char* name, ULONG flags, ULONG mode, HFILE& h, ULONG* action = nullptr) {
        ULONG a = 0;
        return DosOpen(name, &h, action ? action : &a, 0, FILE_NORMAL, flags, mode, nullptr);
    }
};

TEST_F(Files, OpenActionsAndTheirReturnCodes) {
    tree.file("here.cfg", "old");
    HFILE h;
    EXPECT_EQ(open("C:\\missing.cfg", openExisting, readMode, h), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(open("C:\\no\\such\\dir.cfg", openExisting, readMode, h), ERROR_PATH_NOT_FOUND);
    // Even an action that may create the file does not create the directories above it.
    EXPECT_EQ(open("C:\\no\\such\\dir.cfg", replace, writeMode, h), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(open("Q:\\x", openExisting, readMode, h), ERROR_INVALID_DRIVE);
    tree.dir("adir");
    EXPECT_EQ(open("C:\\adir", openExisting, readMode, h), ERROR_OPEN_FAILED);

    ULONG action = 0;
    ASSERT_EQ(open("C:\\here.cfg", openExisting, readMode, h, &action), NO_ERROR);
    EXPECT_EQ(action, FILE_EXISTED);
    char buffer[10] = {};
    ULONG got = 0;
    EXPECT_EQ(DosRead(h, buffer, sizeof buffer, &got), NO_ERROR);
    // The file holds 3 bytes and the buffer 10: a short read is a success, and only the count
    // tells.
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(DosClose(h), NO_ERROR);
    EXPECT_EQ(DosClose(h), ERROR_INVALID_HANDLE);
}

TEST_F(Files, DenyReadWriteKeepsOutASecondOpener) {
    tree.file("shared.cfg", "x");
    HFILE first, second;
    ASSERT_EQ(open("shared.cfg", openExisting, readMode, first), NO_ERROR);
    // The first handle only reads, and still a second reader is refused: the share mode decides,
    // not the access. Replacing is refused too.
    EXPECT_EQ(open("shared.cfg", openExisting, readMode, second), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(open("shared.cfg", replace, writeMode, second), ERROR_SHARING_VIOLATION);
    DosClose(first);
    ASSERT_EQ(open("shared.cfg", openExisting, readMode, second), NO_ERROR);
    DosClose(second);
}

TEST_F(Files, AReplacedFileChangesOnlyWhenClosed) {
    std::string path = tree.file("settings.cfg", "old contents");
    HFILE h;
    ULONG action = 0, wrote = 0;
    ASSERT_EQ(open("settings.cfg", replace, writeMode, h, &action), NO_ERROR);
    // The action is reported at open, although the old contents stay on disk until the close.
    EXPECT_EQ(action, FILE_TRUNCATED);
    ASSERT_EQ(DosWrite(h, "new", 3, &wrote), NO_ERROR);
    // Read by host path, past the open handle, to see what another reader would find at this
    // moment.
    EXPECT_EQ(TempTree::read(path), "old contents");
    ASSERT_EQ(DosClose(h), NO_ERROR);
    EXPECT_EQ(TempTree::read(path), "new");

    ASSERT_EQ(open("fresh.cfg", replace, writeMode, h, &action), NO_ERROR);
    EXPECT_EQ(action, FILE_CREATED);
    DosWrite(h, "abc", 3, &wrote);
    ASSERT_EQ(DosClose(h), NO_ERROR);
    EXPECT_EQ(TempTree::read(tree.root + "/fresh.cfg"), "abc");
    // Nothing is left beside them.
    std::string listing;
    // The -A option lists dot files too, so a temporary file left under a hidden name would also
    // show.
    FILE* ls = popen(("ls -A '" + tree.root + "'").c_str(), "r");
    char line[256];
    while (fgets(line, sizeof line, ls)) listing += line;
    pclose(ls);
    EXPECT_EQ(listing, "fresh.cfg\nsettings.cfg\n");
}

TEST_F(Files, CreateOrOpenKeepsAnOldFileUntilItIsCut) {
    std::string path = tree.file("run.cmd", "0123456789");
    HFILE h;
    ULONG action = 0, wrote = 0;
    ASSERT_EQ(open("run.cmd", createOrOpen, OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_WRITEONLY, h, &action), NO_ERROR);
    EXPECT_EQ(action, FILE_EXISTED);
    // Without the cut the two bytes would overwrite only the start of the old file, leaving
    // AB23456789.
    EXPECT_EQ(DosSetFileSize(h, 0), NO_ERROR);
    DosWrite(h, "AB", 2, &wrote);
    DosClose(h);
    EXPECT_EQ(TempTree::read(path), "AB");
}

TEST_F(Files, OnlyRegularFilesOpenAndNoneBlocks) {
    ASSERT_EQ(mkfifo((tree.root + "/pipe.cfg").c_str(), 0600), 0);
    const struct {
        const char* name;
        ULONG flags, mode;
    } cases[] = {
        {"C:\\pipe.cfg", openExisting, readMode},
        {"C:\\pipe.cfg", createOrOpen, OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_WRITEONLY},
        {"C:\\pipe.cfg", replace, writeMode},
        {"/dev/zero", openExisting, readMode},
        {"/dev/full", createOrOpen, OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_WRITEONLY},
    };
    // Opening a pipe nobody else holds would normally wait for the other end, so a wrong order of
    // checks shows up as a hang. The two devices are reached by host path and refused although
    // they exist.
    for (const auto& c : cases) {
        HFILE h;
        EXPECT_EQ(open(c.name, c.flags, c.mode, h), ERROR_OPEN_FAILED) << c.name;
    }
    struct stat st;
    ASSERT_EQ(stat((tree.root + "/pipe.cfg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));  // not replaced by a regular file
}

TEST_F(Files, SameFileComparesWhatTheNamesHold) {
    tree.file("a.cfg", "x");
    ASSERT_EQ(symlink((tree.root + "/a.cfg").c_str(), (tree.root + "/link.cfg").c_str()), 0);
    // Holds whether or not the host tells upper from lower case; a relative name and its full C:
    // form must be found to be one file.
    EXPECT_TRUE(sameFile("a.cfg", "C:\\A.CFG") || sameFile("a.cfg", "C:\\a.cfg"));
    EXPECT_TRUE(sameFile("link.cfg", (tree.root + "/a.cfg").c_str()));
    EXPECT_FALSE(sameFile("a.cfg", "missing.cfg"));
    HFILE h;
    ASSERT_EQ(open("a.cfg", openExisting, readMode, h), NO_ERROR);
    // The handle was opened as a.cfg and the name is a symbolic link to it, so the files are
    // compared, not the spelling.
    EXPECT_TRUE(sameFile("link.cfg", h));
    EXPECT_FALSE(sameFile("missing.cfg", h));
    DosClose(h);
    EXPECT_FALSE(sameFile("a.cfg", h));  // closed
}

TEST_F(Files, TheFullNameIsTheHostPath) {
    char buffer[256];
    // FILELIST.INC was never created: the name is translated without the file having to exist.
    ASSERT_EQ(DosQueryPathInfo("C:\\FILELIST.INC", FIL_QUERYFULLNAME, buffer, sizeof buffer), NO_ERROR);
    EXPECT_EQ(std::string(buffer), tree.root + "/FILELIST.INC");
    EXPECT_EQ(DosQueryPathInfo("Q:\\X", FIL_QUERYFULLNAME, buffer, sizeof buffer), ERROR_INVALID_DRIVE);
    // Four bytes cannot hold the path, and the call must say so instead of returning part of it.
    EXPECT_EQ(DosQueryPathInfo("C:\\FILELIST.INC", FIL_QUERYFULLNAME, buffer, 4), ERROR_BUFFER_OVERFLOW);
}

TEST_F(Files, DeleteReportsWhatIsMissing) {
    tree.file("gone.dir", "x");
    EXPECT_EQ(DosDelete("C:\\gone.dir"), NO_ERROR);
    // The directory is still there, so only the file is missing; in the next call the directory
    // itself is, which gives a different code.
    EXPECT_EQ(DosDelete("C:\\gone.dir"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosDelete("C:\\nodir\\x"), ERROR_PATH_NOT_FOUND);
}

}  // namespace
