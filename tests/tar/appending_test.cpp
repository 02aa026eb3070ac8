// Each create appends one tape file; list, compare and extract read them
// all in order, so the latest copy of a name wins.
#include "tests/tar/tar_fixture.h"

namespace tartest {
namespace {

class Appending : public TarTest {};

TEST_F(Appending, ThreeCreatesGiveThreeTapeFilesAndTheLatestCopyWins) {
    makeDirs(home + "/tree");
    for (int generation = 1; generation <= 3; ++generation) {
        writeFile(home + "/tree/a.txt", "generation " + std::to_string(generation) + "\n");
        writeFile(home + "/tree/only" + std::to_string(generation), "x");
        // Records of 20 KiB: each archive, its members' time records and
        // all, one record.
        Outcome created = tar("-c -b 40 C:\\tree");
        ASSERT_EQ(created.rc, 0) << created.err;
        EXPECT_NE(created.out.find("as tape file " + std::to_string(generation - 1) + "."), std::string::npos)
            << created.out;
    }
    EXPECT_EQ(recordCounts(tape), (std::vector<size_t>{1, 1, 1}));

    Outcome listed = tar("-t");
    ASSERT_EQ(listed.rc, 0) << listed.err;
    std::vector<std::string> out = lines(listed.out);
    EXPECT_EQ(std::count(out.begin(), out.end(), "tree/a.txt"), 3) << listed.out;
    for (const char* heading : {"Tape file 0:", "Tape file 1:", "Tape file 2:"})
        EXPECT_EQ(std::count(out.begin(), out.end(), heading), 1) << heading;
    // The tape is left at the end of data.
    EXPECT_NE(tapeExe("TELL").out.find("tape file 3"), std::string::npos);

    // Older copies of a.txt differ from the disk; only the latest counts.
    Outcome compared = tar("-d");
    EXPECT_EQ(compared.rc, 0) << compared.out;

    Outcome extracted = tar("-x", data);
    ASSERT_EQ(extracted.rc, 0) << extracted.err;
    EXPECT_EQ(readFile(data + "/tree/a.txt"), "generation 3\n");
    // Each archive is one record, read to find its tape file: it counts.
    EXPECT_NE(extracted.out.find("from 3 archives: 60.0 KiB of tape read"), std::string::npos) << extracted.out;
    for (const char* only : {"/tree/only1", "/tree/only2", "/tree/only3"}) EXPECT_EQ(readFile(data + only), "x");
}

}  // namespace
}  // namespace tartest

namespace tartest {
namespace {

TEST_F(Appending, TheTapeImageAndItsVolumesAreNeverArchivedIntoThemselves) {
    // The default image lies in the home directory the menus back up.
    makeDirs(home + "/.local/share/kovranex");
    tape = home + "/.local/share/kovranex/tape.tap";
    writeFile(tape, "");
    writeFile(home + "/.local/share/kovranex/tape-2.tap", "");  // its next volume
    writeFile(home + "/.local/share/kovranex/tape-x.tap", "not a volume\n");
    writeFile(home + "/a.txt", "a\n");
    Outcome created = tar("-c -p C:/");
    EXPECT_EQ(created.rc, 0) << created.err;
    EXPECT_NE(created.err.find(".local/share/kovranex/tape.tap: the tape image itself; not archived"),
              std::string::npos)
        << created.err;
    Outcome listed = tar("-t -p");
    EXPECT_NE(listed.out.find("\na.txt\n"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("kovranex/tape.tap\n"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("kovranex/tape-2.tap\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("kovranex/tape-x.tap\n"), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace tartest
