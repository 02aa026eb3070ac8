// What cannot be done is said in one clear line, with exit code 2, and
// leaves the tape as it was: no tape, a write-protected image, a damaged
// image, a tape of one tape file that is no tar archive, a missing list, a
// bad word.
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "tests/tar/tar_fixture.h"

namespace tartest {
namespace {

class BadInput : public TarTest {
protected:
    void SetUp() override {
        TarTest::SetUp();
        makeDirs(home + "/t");
        writeFile(home + "/t/a.txt", std::string(30000, 'a'));
    }
    // Runs TAR.EXE, expecting exit 2, the message on standard error, and
    // the image's bytes unchanged.
    void expectRefused(const std::string& args, const std::string& message) {
        std::string before = readFile(tape);
        Outcome r = tar(args);
        EXPECT_EQ(r.rc, 2) << args << ": " << r.out << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
        EXPECT_EQ(readFile(tape), before) << args;
    }
};

TEST_F(BadInput, NoTapeLoaded) {
    ASSERT_EQ(tapeExe("UNLOAD").rc, 0);
    expectRefused("-t", "no tape");
    expectRefused("-c C:/t", "no tape");
}

TEST_F(BadInput, WriteProtectedImage) {
    ASSERT_EQ(tar("-c C:/t").rc, 0);
    if (system(("chattr +i '" + tape + "' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "chattr +i is not allowed here";
    expectRefused("-c C:/t", "write-protected");
    EXPECT_EQ(tar("-t").rc, 0) << "reading a protected tape still works";
}

TEST_F(BadInput, DamagedImageIsNamedWithWhereAndLeftAlone) {
    ASSERT_EQ(tar("-c C:/t").rc, 0);
    std::string bytes = readFile(tape);
    bytes[10240 + 8] = '\x77';  // the second record's length word
    writeFile(tape, bytes);
    expectRefused("-t", "damaged");
    expectRefused("-x", "damaged");
    expectRefused("-c C:/t", "nothing is appended after damage");
}

// Damage on a tape that holds nothing else is fatal: no tape file could be
// read (damaged_tapes_test.cpp has damage among archives that can).
TEST_F(BadInput, TapeFileThatIsNoTarArchive) {
    writeImage(tape, {std::string(20000, '\x5a')});
    expectRefused("-t", "tape file 0: holds no tar archive");
    expectRefused("-d", "no tape file on the tape could be read");
}

// A TAPE naming a FIFO or a directory is refused at once, not waited on.
TEST_F(BadInput, ATapeThatIsNoImageFileIsRefused) {
    const std::string fifo = root + "/pipe.tap", directory = root + "/dir.tap";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    makeDirs(directory);
    for (const std::string& path : {fifo, directory}) {
        for (const char* args : {"-t", "-x", "-d", "-c C:/t"}) {
            Outcome r = tar(args, "", {{"TAPE", path}});
            EXPECT_EQ(r.rc, 2) << path << " " << args << ": " << r.err;
            EXPECT_NE(r.err.find(path + " is neither a tape image file nor a tape device"), std::string::npos)
                << path << " " << args << ": " << r.err;
        }
    }
}

// A name asked for that no member matches is named, exit 1, in each
// reading operation; names that do match are still taken, a name that two
// file operands take counts for both.
TEST_F(BadInput, ANameNotOnTheTapeIsNamedAndTheRestTaken) {
    ASSERT_EQ(tar("-c -D C:\\T.DIR C:/t").rc, 0);
    const struct {
        const char* args;
        int rc;
        const char* missing;  // the one name said to be missing, if any
    } cases[] = {
        {"-t C:\\t\\nope.txt", 1, "C:\\t\\nope.txt"},
        {"-d C:\\t\\a.txt C:\\t\\z*", 1, "C:\\t\\z*"},
        {"-x C:\\t\\a.txt C:\\elsewhere", 1, "C:\\elsewhere"},
        {"-x -D C:\\T.DIR C:\\t\\nope.txt", 1, "C:\\t\\nope.txt"},
        {"-t C:\\t C:\\t\\a.txt", 0, nullptr},
        {"-x -D C:\\T.DIR C:\\t\\a.txt", 0, nullptr},
    };
    for (const auto& c : cases) {
        Outcome r = tar(c.args, data);
        EXPECT_EQ(r.rc, c.rc) << c.args << ": " << r.out << r.err;
        size_t said = r.err.find(": not found on the tape");
        if (c.missing) {
            EXPECT_NE(r.err.find(std::string("TAR.EXE: ") + c.missing + ": not found on the tape\n"), std::string::npos)
                << c.args << ": " << r.err;
            EXPECT_EQ(r.err.find(": not found on the tape", said + 1), std::string::npos) << c.args << ": " << r.err;
        } else {
            EXPECT_EQ(said, std::string::npos) << c.args << ": " << r.err;
        }
    }
    EXPECT_EQ(readFile(data + "/t/a.txt"), std::string(30000, 'a')) << "the name that matched was restored";
}

TEST_F(BadInput, MissingListsAndBadWords) {
    expectRefused("-c -T C:\\NOPE.LST", "cannot read the list C:\\NOPE.LST");
    expectRefused("-x -X C:\\NOPE.EXC", "cannot read the exclude list");
    expectRefused("-c -q C:/t", "unknown option -q");
    expectRefused("-t Q:\\x", "drive Q: is not mapped");
}

// A TAPE that names a drive but no image on it, an unmapped drive, or
// begins like an option or a bare colon makes no blank image of that name.
TEST_F(BadInput, ATapeNameThatCanOnlyBeASlipIsRefusedAndMakesNoImage) {
    const struct {
        const char* tape;
        const char* message;
    } cases[] = {
        {"h:", "TAPE=h: names the drive H: but no tape image on it"},
        {"C:", "TAPE=C: names the drive C: but no tape image on it"},
        {"C:\\", "TAPE=C:\\ names the drive C: but no tape image on it"},
        {"h:-rf", "TAPE=h:-rf names the drive H:, which the drive map does not hold"},
        {":x", "TAPE=:x is no tape: a tape name may not begin with ':'"},
        {"-rf", "TAPE=-rf is no tape: a tape name may not begin with '-'"},
    };
    const std::string before = describeTree(home, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tape);
        std::map<std::string, std::string> named = env();
        named["TAPE"] = c.tape;
        Outcome listed = tar("-t", home, {{"TAPE", c.tape}});
        EXPECT_EQ(listed.rc, 2);
        EXPECT_NE(listed.err.find(c.message), std::string::npos) << listed.err;
        Outcome inq = runIn(home, TAPE_EXE, {"INQ"}, named);
        EXPECT_EQ(inq.rc, 1);
        EXPECT_NE(inq.err.find(c.message), std::string::npos) << inq.err;
    }
    EXPECT_EQ(describeTree(home, false), before);
}

// Whatever TAR.EXE prints of a name that holds terminal controls, its own
// line or a library's message quoting it, shows them escaped.
TEST_F(BadInput, ANameThatWouldSteerTheTerminalIsShownEscapedEverywhere) {
    const std::string steering = "\xff\x1b[31mRED\x1b]0;TITLE\x07", c1 = "c1\xc2\x9b"
                                                                         "31m";
    makeDirs(home + "/esc");
    writeFile(home + "/esc/" + steering, "x");
    writeFile(home + "/esc/" + c1, "y");
    auto expectSafe = [](const std::string& what, const Outcome& r) {
        std::string all = r.out + r.err;
        for (size_t i = 0; i < all.size(); ++i) {
            unsigned char u = static_cast<unsigned char>(all[i]);
            bool c1Control = u == 0xc2 && i + 1 < all.size() && (static_cast<unsigned char>(all[i + 1]) & 0xe0) == 0x80;
            EXPECT_FALSE((u < 0x20 && u != '\n') || u == 0x7f || c1Control)
                << what << ": byte " << int(u) << " at " << i << " of\n"
                << all;
        }
        EXPECT_NE(all.find("esc/\xff\\033[31mRED\\033]0;TITLE\\007"), std::string::npos) << what << "\n" << all;
    };
    Outcome created = tar("-c -v C:/esc");
    EXPECT_EQ(created.rc, 0) << created.err;
    EXPECT_NE(created.err.find("Can't translate pathname"), std::string::npos) << "libarchive's own words";
    expectSafe("-c", created);
    EXPECT_NE(created.out.find("esc/c1\\302\\233"
                               "31m"),
              std::string::npos)
        << created.out;
    expectSafe("-t", tar("-t -v"));
    writeFile(home + "/esc/" + steering, "changed");
    Outcome compared = tar("-d");
    EXPECT_EQ(compared.rc, 1);
    expectSafe("-d", compared);
    makeDirs(data + "/out");
    expectSafe("-x", tar("-x -v", data + "/out"));
    expectSafe("an operand not found", tar("-t C:/esc/" + steering + "x"));
}

// A list is read within bounds: a device that never ends, a line longer
// than a path, a list of more names or bytes than any real one.
TEST_F(BadInput, AListBeyondItsBoundsIsFatalAndSaysWhere) {
    writeFile(home + "/long.lst", "C:/t\n" + std::string(5000, 'x') + "\n");
    writeFile(home + "/nul.lst", std::string("C:/t\0x\n", 7));
    std::string many;
    for (int i = 0; i <= 250000; ++i) many += "a\n";
    writeFile(home + "/many.lst", many);
    writeFile(home + "/blank.lst", std::string((16 << 20) + 1, '\n'));
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"-c -T /dev/zero", "cannot read the list /dev/zero: line 1 is longer than a path can be (4095 bytes)"},
        {"-x -X /dev/zero", "cannot read the exclude list /dev/zero: line 1 is longer than a path can be"},
        {"-t -T C:/long.lst", "cannot read the list C:/long.lst: line 2 is longer than a path can be"},
        {"-c -T C:/nul.lst", "cannot read the list C:/nul.lst: line 1 holds a NUL byte"},
        {"-t -T C:/many.lst", "cannot read the list C:/many.lst: more than 250000 names"},
        {"-t -X C:/blank.lst", "cannot read the exclude list C:/blank.lst: longer than 16 MiB"},
    };
    for (const auto& c : cases) expectRefused(c.args, c.message);
}

TEST_F(BadInput, EndOfMediumCutsTheArchiveAndLeavesTheTapeReadable) {
    ASSERT_EQ(tar("-c C:/t").rc, 0);
    makeDirs(home + "/big");
    for (int i = 0; i < 8; ++i) writeFile(home + "/big/f" + std::to_string(i), std::string(50000, 'x'));
    std::map<std::string, std::string> small = {{"KOVRANEX_TAPE_CAPACITY", "150000"}};
    Outcome cut = tar("-c C:/big", "", small);
    EXPECT_EQ(cut.rc, 2);
    EXPECT_NE(cut.err.find("end of medium"), std::string::npos) << cut.err;
    EXPECT_EQ(cut.out.find("Archived"), std::string::npos) << cut.out;
    EXPECT_EQ(recordCounts(tape).size(), 2u) << "the cut archive is a tape file of its own";
    // The first archive reads whole; the second breaks off where it was cut.
    Outcome listed = tar("-t", "", small);
    EXPECT_EQ(listed.rc, 1);
    EXPECT_NE(listed.out.find("Tape file 0:\nt/\nt/a.txt\nTape file 1:\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.err.find("tape file 1: "), std::string::npos) << listed.err;
}

// The early warning met in the last member's data: the archive still ends
// whole on the tape, nothing is left out, and the run ends well, saying
// that the tape is near its end.
TEST_F(BadInput, TheEarlyWarningInTheLastMemberLeavesTheArchiveWhole) {
    makeDirs(home + "/one");
    writeFile(home + "/one/f", std::string(300000, 'y'));
    ASSERT_EQ(tar("-c C:/one").rc, 0);
    struct stat st;
    ASSERT_EQ(stat(tape.c_str(), &st), 0);
    // The warning (an eighth of the capacity before its end) two records
    // before the archive's end: within the file's data.
    const long warnAt = static_cast<long>(st.st_size) - 2 * 10248;
    const std::string capacity = std::to_string(warnAt * 8 / 7);
    writeFile(tape, "");
    Outcome r = tar("-c C:/one", "", {{"KOVRANEX_TAPE_CAPACITY", capacity}});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("past its early warning"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Archived 2 files"), std::string::npos) << r.out;
    Outcome listed = tar("-t", "", {{"KOVRANEX_TAPE_CAPACITY", capacity}});
    EXPECT_EQ(listed.rc, 0) << listed.err;
    EXPECT_NE(listed.out.find("one/f"), std::string::npos) << listed.out;
}

TEST_F(BadInput, AMissingFileIsNamedAndTheRestArchived) {
    Outcome r = tar("-c C:\\nowhere C:/t");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("TAR.EXE: C:\\nowhere: cannot stat: No such file or directory"), std::string::npos) << r.err;
    EXPECT_NE(tar("-t").out.find("t/a.txt"), std::string::npos);
}

// "C:\work\My Documents" from the menus is two words: neither selects
// anything, and nothing is appended, not even an empty archive; a ? in
// the blank's place selects the name.
TEST_F(BadInput, ACreateThatSelectsNothingAppendsNothing) {
    makeDirs(home + "/work/My Documents");
    writeFile(home + "/work/My Documents/letter.txt", "dear\n");
    ASSERT_EQ(tar("-c C:\\t").rc, 0);
    expectRefused("-c C:\\work\\My Documents", "nothing is appended");
    Outcome r = tar("-c C:\\work\\My Documents C:\\work\\*.none");
    EXPECT_NE(r.err.find("TAR.EXE: C:\\work\\My: cannot stat: No such file or directory\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("TAR.EXE: Documents: cannot stat: No such file or directory\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("TAR.EXE: C:\\work\\*.none: nothing matches it\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tapeFiles(tape).size(), 1u);

    Outcome wild = tar("-c C:\\work\\My?Documents");
    EXPECT_EQ(wild.rc, 0) << wild.err;
    EXPECT_NE(tar("-t").out.find("work/My Documents/letter.txt"), std::string::npos);
}

}  // namespace
}  // namespace tartest

namespace tartest {
namespace {

class ChangingFiles : public TarTest {};

TEST_F(ChangingFiles, AFileThatGrowsWhileReadIsNamedAndTheArchiveStaysValid) {
    makeDirs(home + "/t");
    writeFile(home + "/t/steady.txt", "steady\n");
    Outcome created = tarWhileGrowing("-c C:/t", home + "/t/growing.log", 64 << 20);
    EXPECT_EQ(created.rc, 1) << created.err;
    EXPECT_NE(created.err.find("TAR.EXE: t/growing.log: changed while it was read"), std::string::npos) << created.err;
    Outcome listed = gnuTar({"-tvf", tapeFileAsArchive(0, "changed.tar")}, root);
    EXPECT_EQ(listed.rc, 0) << listed.err;
    EXPECT_NE(listed.out.find("t/steady.txt"), std::string::npos);
    EXPECT_NE(listed.out.find("t/growing.log"), std::string::npos);
}

}  // namespace
}  // namespace tartest
