// TAR.EXE --verify: a good tape passes; a byte of a member's data changed
// on the tape names the member; a record whose framing is broken names
// its tape file and record; an image cut short names the member it cuts,
// or the members it lost.
#include "tests/tar/tar_fixture.h"

namespace tartest {
namespace {

class Verify : public TarTest {
protected:
    std::string good;  // the image as the creates left it

    void SetUp() override {
        TarTest::SetUp();
        makeDirs(home + "/w/sub");
        writeFile(home + "/w/plain.txt", std::string(30000, 'p'));
        writeFile(home + "/w/sub/marked.txt", "MARKED:" + std::string(20000, 'm'));
        writeFile(home + "/w/empty", "");
        ASSERT_EQ(tar("-c -D C:\\T.DIR C:\\w\\plain.txt").rc, 0);
        ASSERT_EQ(tar("-c -D C:\\T.DIR C:\\w").rc, 0);
        good = readFile(tape);
    }
    void useImage(const std::string& bytes) {
        writeFile(tape, bytes);
        for (const char* beside : {".state", ".index"}) unlink((tape + beside).c_str());
    }
};

TEST_F(Verify, AGoodTapePassesAndEachFaultIsNamed) {
    const size_t data = good.find("MARKED:") + 100;
    ASSERT_NE(data, std::string::npos);
    // Records of 10240 bytes between their length words; the second tape
    // file after the first's records and its mark.
    const size_t recordSize = 10240, framed = recordSize + 8;
    const size_t secondFile = recordCounts(tape)[0] * framed + 4;
    ASSERT_LT(secondFile, data);
    std::string flipped = good, broken = good;
    flipped[data] ^= 0x20;
    // The trailing length word of the second tape file's second record.
    broken[secondFile + framed + 4 + recordSize] ^= 1;
    const long record = 1;
    const struct {
        const char* what;
        std::string image;
        int rc;
        std::string said;
    } cases[] = {
        {"a good tape", good, 0, "the tape is as the tape directory says"},
        {"a byte of a member changed", flipped, 1, "w/sub/marked.txt: contents differ from its digest (file 1 record "},
        {"a record's framing broken", broken, 2,
         "the tape cannot be read on from tape file 1, record " + std::to_string(record)},
        // Damage in one tape file is named, and the tape read on.
        {"the image cut short in a record", good.substr(0, secondFile + 2 * framed + 100), 1,
         "tape file 1: Truncated input file (needed 7168 bytes, only 0 available); the archive breaks off at record "
         "2, in w/sub/marked.txt"},
        {"the image cut short after a tape file", good.substr(0, secondFile), 1,
         "w/sub/marked.txt: missing (file 1 record 0 offset "},
    };
    for (const auto& c : cases) {
        useImage(c.image);
        Outcome r = tar("--verify -D C:\\T.DIR");
        EXPECT_EQ(r.rc, c.rc) << c.what << "\n" << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << c.what << "\n" << r.out << r.err;
    }
}

TEST_F(Verify, ATapeTheDirectoryDoesNotKnowIsNotVerified) {
    std::string other = root + "/other.tap";
    writeFile(other, "");
    ASSERT_EQ(tar("-c C:\\w\\sub", "", {{"TAPE", other}}).rc, 0);
    Outcome r = tar("--verify -D C:\\T.DIR", "", {{"TAPE", other}});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("does not know this tape"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tartest
