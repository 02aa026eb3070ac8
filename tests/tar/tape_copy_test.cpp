// TAPE.EXE READ and APPEND against the peers: a tape file copied out is an
// archive GNU tar reads, and a plain archive of GNU tar's copied in is a
// tape file TAR.EXE lists with the others, byte for byte what was given.
#include <algorithm>

#include "tests/tar/tar_fixture.h"

namespace tartest {
namespace {

class TapeCopy : public TarTest {
protected:
    void SetUp() override {
        TarTest::SetUp();
        for (const char* dir : {"a", "b"}) {
            makeDirs(home + "/docs/" + dir);
            for (int i = 0; i < 3; ++i)
                writeFile(home + "/docs/" + dir + "/f" + std::to_string(i), std::string(7000 * (i + 1), 'a' + i));
        }
        ASSERT_EQ(tar("-c C:\\docs\\a").rc, 0);
        ASSERT_EQ(tar("-c C:\\docs\\b").rc, 0);
    }
    // TAPE.EXE APPEND with standard input from the file.
    Outcome append(const std::string& file) {
        return runIn(home, "/bin/sh", {"-c", "exec \"$0\" APPEND < \"$1\"", TAPE_EXE, file}, env());
    }
};

TEST_F(TapeCopy, ATapeFileCopiedOutIsAnArchiveGnuTarReads) {
    ASSERT_EQ(tapeExe("REW").rc, 0);
    ASSERT_EQ(tapeExe("FILE 1").rc, 0);
    Outcome copied = tapeExe("READ");
    ASSERT_EQ(copied.rc, 0) << copied.err;
    EXPECT_NE(copied.err.find("of tape file 1 to standard output"), std::string::npos) << copied.err;
    EXPECT_TRUE(copied.out == tapeFiles(tape)[1]) << "the tape file's records, as they are";
    writeFile(root + "/file-1.tar", copied.out);
    Outcome listed = gnuTar({"-tf", root + "/file-1.tar"}, root);
    EXPECT_EQ(listed.rc, 0) << listed.err;
    std::vector<std::string> names = lines(listed.out);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"docs/b/", "docs/b/f0", "docs/b/f1", "docs/b/f2"}));
    // The tape stands after its mark: at the end of data now.
    Outcome none = tapeExe("READ");
    EXPECT_EQ(none.rc, 1);
    EXPECT_NE(none.err.find("at the end of data: no tape file to copy"), std::string::npos) << none.err;
    EXPECT_EQ(none.out, "");
}

TEST_F(TapeCopy, AnArchiveCopiedInIsATapeFileOfItsOwn) {
    makeDirs(root + "/peer/extra");
    writeFile(root + "/peer/extra/x", std::string(25000, 'x'));
    ASSERT_EQ(gnuTar({"-cf", root + "/plain.tar", "extra"}, root + "/peer").rc, 0);
    ASSERT_EQ(gnuTar({"-czf", root + "/small.tgz", "extra"}, root + "/peer").rc, 0);
    ASSERT_EQ(tapeExe("REW").rc, 0);  // APPEND goes to the end of data from anywhere
    for (const char* file : {"plain.tar", "small.tgz"}) {
        Outcome r = append(root + "/" + file);
        EXPECT_EQ(r.rc, 0) << file << ": " << r.err;
        EXPECT_NE(r.out.find("Appended standard input as tape file "), std::string::npos) << r.out;
    }
    std::vector<std::string> files = tapeFiles(tape);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_TRUE(files[2] == readFile(root + "/plain.tar"));
    EXPECT_TRUE(files[3] == readFile(root + "/small.tgz")) << "the last record as long as what was left";
    Outcome listed = tar("-t");
    EXPECT_EQ(listed.rc, 0) << listed.err;
    EXPECT_NE(listed.out.find("Tape file 2:\nextra/\nextra/x\nTape file 3:\nextra/\nextra/x\n"), std::string::npos)
        << listed.out;
    // Nothing to copy in writes nothing.
    const std::string before = readFile(tape);
    Outcome empty = append("/dev/null");
    EXPECT_EQ(empty.rc, 1);
    EXPECT_NE(empty.err.find("nothing on standard input"), std::string::npos) << empty.err;
    EXPECT_TRUE(readFile(tape) == before);
}

}  // namespace
}  // namespace tartest
