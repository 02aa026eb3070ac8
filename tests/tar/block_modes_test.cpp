// Tape files written in each block mode on one tape: a create writes in the
// mode the drive is set to (a record of -b blocks is that many fixed
// blocks), and -t, -d, -x, -x -D and -t -D read every tape file whatever
// mode the drive is set to, leaving that mode as they found it.
#include "tests/tar/tar_fixture.h"

namespace tartest {
namespace {

class BlockModes : public TarTest {
protected:
    // Three trees, one for each tape file.
    void SetUp() override {
        TarTest::SetUp();
        for (const char* part : {"fixed512", "variable", "fixed1024"}) {
            makeDirs(home + "/" + part);
            for (int i = 0; i < 4; ++i)
                writeFile(home + "/" + part + "/f" + std::to_string(i),
                          std::string(7000 + 5000 * static_cast<size_t>(i), static_cast<char>('a' + i)));
        }
    }
    std::string blockSizeNow() {
        Outcome inq = tapeExe("INQ");
        EXPECT_EQ(inq.rc, 0) << inq.err;
        size_t at = inq.out.find("block size");
        return at == std::string::npos ? inq.out : inq.out.substr(at, inq.out.find('.', at) - at);
    }
};

TEST_F(BlockModes, ATapeOfMixedBlockModesReadsWholeInEveryMode) {
    // Tape file 0 in 512-byte blocks (its first record, the tape's
    // identity, is one block), 1 in variable records, 2 in 1024-byte
    // blocks with records of 8 blocks of 512.
    const struct {
        const char* mode;
        const char* args;
    } writes[] = {{"512", "-c -D C:\\T.DIR C:\\fixed512"},
                  {"0", "-c -D C:\\T.DIR C:\\variable"},
                  {"1024", "-c -D C:\\T.DIR -b 8 C:\\fixed1024"}};
    for (const auto& w : writes) {
        ASSERT_EQ(tapeExe(std::string("BLOCKSIZE ") + w.mode).rc, 0);
        Outcome created = tar(w.args);
        ASSERT_EQ(created.rc, 0) << w.args << ": " << created.err;
    }
    std::vector<size_t> counts = recordCounts(tape);
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[0] % 20, 0u) << "records of 20 blocks";
    EXPECT_EQ(counts[0] / 20 * 10240, tapeFiles(tape)[0].size());
    EXPECT_EQ(counts[1] * 10240, tapeFiles(tape)[1].size()) << "one record each";
    EXPECT_EQ(counts[2] * 1024, tapeFiles(tape)[2].size());

    const std::string trees =
        describeTree(home + "/fixed512") + describeTree(home + "/variable") + describeTree(home + "/fixed1024");
    for (const char* mode : {"0", "512", "1024"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(tapeExe(std::string("BLOCKSIZE ") + mode).rc, 0);
        const std::string set = blockSizeNow();

        Outcome listed = tar("-t");
        EXPECT_EQ(listed.rc, 0) << listed.err;
        EXPECT_EQ(lines(listed.out).size(), 3u * 6) << listed.out;
        Outcome compared = tar("-d");
        EXPECT_EQ(compared.rc, 0) << compared.out << compared.err;
        EXPECT_NE(compared.out.find("Compared 15 members: no differences."), std::string::npos) << compared.out;

        std::string into = root + "/out" + mode;
        makeDirs(into);
        Outcome extracted = tar("-x", into);
        EXPECT_EQ(extracted.rc, 0) << extracted.err;
        EXPECT_EQ(
            describeTree(into + "/fixed512") + describeTree(into + "/variable") + describeTree(into + "/fixed1024"),
            trees);

        // Through the directory: a file of each tape file, found where it
        // says, the tape taken for its own.
        std::string quick = root + "/quick" + mode;
        makeDirs(quick);
        Outcome one = tar("-x -D C:\\T.DIR C:\\fixed512\\f3 C:\\variable\\f2 C:\\fixed1024\\f1", quick);
        EXPECT_EQ(one.rc, 0) << one.err;
        EXPECT_EQ(one.err.find("tape directory"), std::string::npos) << one.err;
        for (const char* name : {"/fixed512/f3", "/variable/f2", "/fixed1024/f1"})
            EXPECT_EQ(readFile(quick + name), readFile(home + name)) << name;

        // Made again from the tape, the directory is the one the creates kept,
        // but for what only a create knows: when it began and the digests.
        Outcome rebuilt = tar("-t -D C:\\AGAIN.DIR");
        EXPECT_EQ(rebuilt.rc, 0) << rebuilt.err;
        EXPECT_EQ(directoryPlaces(readFile(home + "/AGAIN.DIR")), directoryPlaces(readFile(home + "/T.DIR")));

        EXPECT_EQ(blockSizeNow(), set) << "the drive's mode is left as it was set";
    }
}

// A create on a tape in fixed block mode appends after a tape file of
// variable records, and the next one in variable mode after that.
TEST_F(BlockModes, CreatesInEachModeAppendAfterTapeFilesOfTheOther) {
    ASSERT_EQ(tar("-c C:\\variable").rc, 0);
    ASSERT_EQ(tapeExe("BLOCKSIZE 512").rc, 0);
    Outcome fixed = tar("-c C:\\fixed512");
    EXPECT_EQ(fixed.rc, 0) << fixed.err;
    EXPECT_NE(fixed.out.find("as tape file 1."), std::string::npos) << fixed.out;
    ASSERT_EQ(tapeExe("BLOCKSIZE 0").rc, 0);
    Outcome variable = tar("-c C:\\fixed1024");
    EXPECT_EQ(variable.rc, 0) << variable.err;
    EXPECT_NE(variable.out.find("as tape file 2."), std::string::npos) << variable.out;
    std::vector<size_t> counts = recordCounts(tape);
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[1], tapeFiles(tape)[1].size() / 512);
    EXPECT_EQ(counts[2], tapeFiles(tape)[2].size() / 10240);
}

}  // namespace
}  // namespace tartest
