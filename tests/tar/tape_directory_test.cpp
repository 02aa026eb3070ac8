// The tape directory file: made again by -t -D as the creates wrote it,
// the other tapes it knows kept; a directory that does not fit the tape
// (another tape's, cut off, its places a record off, a tape file's records
// miscounted, archives on the tape it does not know, before, between or
// after its own, lines taken away or changed) is named, and what the
// quick restore gives is what a sequential one gives, never an older copy;
// a create cut short leaves it as it was.  Also -d -D with a narrow
// selection, and a compressed tape file.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/tar/tar_fixture.h"

namespace tartest {
namespace {

class Directory : public TarTest {
protected:
    std::string good;      // the directory the creates wrote
    std::string firstTwo;  // as it was before the third archive
    std::string latest;    // docs/b/file2.txt, as the third archive holds it

    void SetUp() override {
        TarTest::SetUp();
        for (const char* dir : {"a", "b"}) {
            makeDirs(home + "/docs/" + dir);
            for (int i = 0; i < 5; ++i)
                writeFile(home + "/docs/" + dir + "/file" + std::to_string(i) + ".txt",
                          std::string(2000 + 7000 * static_cast<size_t>(i), static_cast<char>('a' + i)));
        }
        ASSERT_EQ(tar("-c -D C:\\TAR_TAPE.DIR C:\\docs\\a").rc, 0);
        ASSERT_EQ(tar("-c -D C:\\TAR_TAPE.DIR C:\\docs\\b").rc, 0);
        firstTwo = readFile(home + "/TAR_TAPE.DIR");
        latest = std::string(12345, 'L');
        writeFile(home + "/docs/b/file2.txt", latest);
        ASSERT_EQ(tar("-c -D C:\\TAR_TAPE.DIR C:\\docs\\b").rc, 0);
        good = readFile(home + "/TAR_TAPE.DIR");
    }

    // Each line of text whose first word is kind, changed by edit.
    static std::string editLines(const std::string& text, const std::string& kind,
                                 const std::function<std::string(std::vector<std::string>)>& edit) {
        std::string out;
        for (const std::string& line : lines(text)) {
            std::vector<std::string> words = splitWords(line);
            out += (!words.empty() && words[0] == kind ? edit(words) : line) + "\n";
        }
        return out;
    }
    static std::string join(const std::vector<std::string>& words) {
        std::string out;
        for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
        return out;
    }
};

TEST_F(Directory, TheListMakesItAgainAsTheCreatesWroteIt) {
    EXPECT_NE(good.find("\nend 1 3 18\n"), std::string::npos) << good;
    Outcome listed = tar("-t -D C:\\AGAIN.DIR");
    ASSERT_EQ(listed.rc, 0) << listed.err;
    // A list cannot know the digests of the data it does not read, nor
    // when the archives were written: the places are those of the creates.
    EXPECT_EQ(directoryPlaces(readFile(home + "/AGAIN.DIR")), directoryPlaces(good));
    // And it serves a quick restore as well.
    Outcome restored = tar("-x -D C:\\AGAIN.DIR C:\\docs\\b\\file2.txt", data);
    EXPECT_EQ(restored.rc, 0) << restored.err;
    EXPECT_EQ(restored.err, "");
    EXPECT_EQ(readFile(data + "/docs/b/file2.txt"), latest);
}

TEST_F(Directory, TheListPutsTheTapesOwnOverAnyOtherOfTheNameAndKeepsTheOtherTapes) {
    std::string oneByteOff = good;
    oneByteOff[oneByteOff.find("member 1 0 ") + 11] ^= 1;  // the same size
    for (const std::string& before : {oneByteOff, firstTwo, good, std::string()}) {
        writeFile(home + "/AGAIN.DIR", before);
        Outcome listed = tar("-t -D C:\\AGAIN.DIR");
        ASSERT_EQ(listed.rc, 0) << listed.err;
        EXPECT_EQ(directoryPlaces(readFile(home + "/AGAIN.DIR")), directoryPlaces(good)) << "over:\n" << before;
    }
    // Over itself it is the very text: the digests and dates it knew of
    // the tape files as they are stay.
    writeFile(home + "/AGAIN.DIR", good);
    ASSERT_EQ(tar("-t -D C:\\AGAIN.DIR").rc, 0);
    EXPECT_EQ(readFile(home + "/AGAIN.DIR"), good);
    // A file that knows another tape (one whose first archive is another)
    // keeps it, and learns this one.
    std::string other = root + "/other.tap";
    writeFile(other, "");
    ASSERT_EQ(tar("-c -D C:\\BOTH.DIR C:\\docs\\b", "", {{"TAPE", other}}).rc, 0);
    const std::string otherTape = readFile(home + "/BOTH.DIR");
    ASSERT_EQ(tar("-t -D C:\\BOTH.DIR").rc, 0);
    const std::string both = readFile(home + "/BOTH.DIR");
    EXPECT_NE(both.find("\nend 2 4 24\n"), std::string::npos) << both;
    const std::string otherLines =
        otherTape.substr(otherTape.find("\ntape "), otherTape.find("\nend ") - otherTape.find("\ntape "));
    EXPECT_NE(both.find(otherLines + "\n"), std::string::npos) << both;
}

TEST_F(Directory, OneThatDoesNotFitTheTapeIsNamedAndTheRightCopyRestored) {
    // Another tape, its archives in the other order.
    std::string other = root + "/other.tap";
    writeFile(other, "");
    for (const char* spec : {"C:\\docs\\b", "C:\\docs\\a"})
        ASSERT_EQ(tar(std::string("-c -D C:\\OTHER.DIR ") + spec, "", {{"TAPE", other}}).rc, 0);
    const struct {
        const char* what;
        std::string directory;
        const char* said;
    } cases[] = {
        {"another tape's", readFile(home + "/OTHER.DIR"), "does not know this tape"},
        {"cut off", good.substr(0, good.size() / 2), "cannot be used"},
        {"a record off",
         editLines(good, "member",
                   [](std::vector<std::string> w) {
                       w[3] = std::to_string(std::stol(w[3]) + 1);
                       return join(w);
                   }),
         "its member lines are not those written"},
        {"records miscounted",
         editLines(good, "file",
                   [](std::vector<std::string> w) {
                       w[3] = std::to_string(std::stol(w[3]) + 1);
                       return join(w);
                   }),
         "does not fit the tape"},
        {"begun otherwise",
         editLines(good, "file",
                   [](std::vector<std::string> w) {
                       w[7] = std::to_string(std::stol(w[7]) - 1);
                       return join(w);
                   }),
         "does not begin as it did"},
        {"behind the tape", firstTwo, "does not know: they are read in full"},
    };
    int n = 0;
    for (const auto& c : cases) {
        writeFile(home + "/BAD.DIR", c.directory);
        std::string into = root + "/out" + std::to_string(n++);
        makeDirs(into);
        Outcome r = tar("-x -D C:\\BAD.DIR C:\\docs\\b\\file2.txt", into);
        EXPECT_EQ(r.rc, 0) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
        EXPECT_TRUE(readFile(into + "/docs/b/file2.txt") == latest) << c.what << ": not the latest copy\n" << r.err;
        EXPECT_EQ(describeTree(into, false).find("file1"), std::string::npos) << c.what << ": more was restored";
    }
}

// The directory knows the first two archives; an empty tape file and an
// archive it does not know, with a later copy of a name, follow them.
TEST_F(Directory, AnArchiveItDoesNotKnowAfterAnEmptyTapeFileIsReadAsTheFullReadReadsIt) {
    ASSERT_EQ(tapeExe("REW").rc, 0);
    ASSERT_EQ(tapeExe("FILE 2").rc, 0);
    ASSERT_EQ(tapeExe("MARK").rc, 0);  // the third archive gives way to an empty tape file
    std::string later(23456, 'M');
    writeFile(home + "/docs/b/file2.txt", later);
    ASSERT_EQ(tar("-c C:\\docs\\b").rc, 0);
    ASSERT_EQ(recordCounts(tape).size(), 4u);
    EXPECT_EQ(recordCounts(tape)[2], 0u);
    writeFile(home + "/BEHIND.DIR", firstTwo);
    std::string sequential = root + "/seq", quick = root + "/quick";
    makeDirs(sequential);
    makeDirs(quick);
    Outcome full = tar("-x C:\\docs\\b\\file2.txt", sequential);
    Outcome r = tar("-x -D C:\\BEHIND.DIR C:\\docs\\b\\file2.txt", quick);
    EXPECT_EQ(r.rc, full.rc) << r.err;
    EXPECT_EQ(full.rc, 0) << full.err;
    EXPECT_NE(r.err.find("does not know: they are read in full"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("does not hold a tar archive"), std::string::npos) << r.err;
    EXPECT_TRUE(readFile(quick + "/docs/b/file2.txt") == later) << "not the later copy";
    EXPECT_EQ(describeTree(quick), describeTree(sequential));
}

TEST_F(Directory, ACompareWithANarrowSelectionSeeksAndSaysWhatTheFullOneSays) {
    writeFile(home + "/docs/b/file3.txt", "changed\n");
    Outcome quick = tar("-d -D C:\\TAR_TAPE.DIR C:\\docs\\b");
    Outcome full = tar("-d C:\\docs\\b");
    EXPECT_EQ(quick.rc, 1);
    // The same differences; fewer members compared (only the latest copies).
    std::vector<std::string> a = lines(quick.out), b = lines(full.out);
    ASSERT_EQ(a.size(), b.size()) << quick.out;
    EXPECT_EQ(std::vector<std::string>(a.begin(), a.end() - 1), std::vector<std::string>(b.begin(), b.end() - 1));
    EXPECT_EQ(a.back(), "Compared 6 members: 1 differ.");
    EXPECT_NE(quick.out.find("docs/b/file3.txt: size differs"), std::string::npos) << quick.out;
    EXPECT_EQ(quick.err, "");
}

TEST_F(Directory, ACompressedTapeFileIsReadFromItsStartAndSaidSoOnce) {
    ASSERT_EQ(tar("-c -z -D C:\\TAR_TAPE.DIR C:\\docs\\a").rc, 0);
    EXPECT_NE(readFile(home + "/TAR_TAPE.DIR").find("member 1 3 - - f 9000 "), std::string::npos);
    Outcome r = tar("-x -D C:\\TAR_TAPE.DIR C:\\docs\\a\\file1.txt C:\\docs\\a\\file3.txt", data);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("tape file 3 is compressed and cannot be entered in the middle"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(data + "/docs/a/file3.txt"), readFile(home + "/docs/a/file3.txt"));
    EXPECT_EQ(describeTree(data, false).find("file2"), std::string::npos);
}

// Names of bytes that are no UTF-8 (and some that are) through a create
// with -D, the list that makes the directory again and the restore.
TEST_F(TarTest, NamesOfAnyBytesComeBackFromTheDirectoryTheListAndTheRestore) {
    const std::string names[] = {"caf\xe9.txt",
                                 "\xff\xfe",
                                 "\xe6\x97x.txt",
                                 "\x80lead",
                                 "gr\xc3\xb6\xc3\x9f"
                                 "e.txt",
                                 "dir\xe9/in \xe6\x97\xa5.txt"};
    makeDirs(home + "/bytes/dir\xe9");
    for (const std::string& name : names) writeFile(home + "/bytes/" + name, "held by " + name);
    const std::string before = describeTree(home + "/bytes");
    Outcome created = tar("-c -D C:\\BYTES.DIR C:\\bytes");
    ASSERT_EQ(created.rc, 0) << created.err;
    const std::string written = readFile(home + "/BYTES.DIR");
    Outcome listed = tar("-t -D C:\\AGAIN.DIR");
    ASSERT_EQ(listed.rc, 0) << listed.err;
    EXPECT_EQ(directoryPlaces(readFile(home + "/AGAIN.DIR")), directoryPlaces(written));
    for (const std::string& name : names) {
        EXPECT_NE(listed.out.find("\nbytes/" + name + "\n"), std::string::npos) << name << "\n" << listed.out;
        EXPECT_NE(written.find(" \"bytes/" + name + "\"\n"), std::string::npos) << name << "\n" << written;
    }
    Outcome restored = tar("-x", data);
    ASSERT_EQ(restored.rc, 0) << restored.err;
    EXPECT_EQ(describeTree(data + "/bytes"), before);
}

// A tape and a directory that does not know all of it, or knows it
// otherwise than it now is, each made in a way the kit is used: what the
// quick restore gives is what the sequential restore of the same names
// gives, which is the latest copy on the tape, never an older one.
class StaleDirectory : public TarTest {
protected:
    void SetUp() override {
        TarTest::SetUp();
        makeDirs(home + "/w");
        for (const char* name : {"x.txt", "y.txt", "z.txt"}) writeFile(home + "/w/" + name, "");
    }
    // How a create keeps the directory: not at all, as asked, or as one
    // killed just before the new directory was renamed over the old one
    // leaves it (the archive complete on the tape, the directory as before).
    enum Kept { None, With, Lost };
    Outcome create(const std::string& words, Kept kept) {
        std::string before = readFile(home + "/T.DIR");
        bool existed = access((home + "/T.DIR").c_str(), F_OK) == 0;
        Outcome r = tar(std::string("-c ") + (kept == None ? "" : "-D C:\\T.DIR ") + words);
        if (kept == Lost) {
            if (existed)
                writeFile(home + "/T.DIR", before, 0600);
            else
                unlink((home + "/T.DIR").c_str());
        }
        return r;
    }
    // x.txt in its first and second copy, in the first two archives; y.txt
    // only in the first; z.txt in the third.
    void threeArchives(Kept first, Kept second, Kept third) {
        writeFile(home + "/w/x.txt", "the first copy of x");
        writeFile(home + "/w/y.txt", "y only in the first");
        ASSERT_EQ(create("C:\\w\\x.txt C:\\w\\y.txt", first).rc, 0);
        writeFile(home + "/w/x.txt", "the second copy of x");
        ASSERT_EQ(create("C:\\w\\x.txt", second).rc, 0);
        writeFile(home + "/w/z.txt", "z in the third");
        ASSERT_EQ(create("C:\\w\\z.txt", third).rc, 0);
    }
    // The quick restore of the operands against the sequential one.
    void expectLikeSequential(const std::string& what, const std::string& operands, int n) {
        std::string sequential = root + "/seq" + std::to_string(n), quick = root + "/quick" + std::to_string(n);
        makeDirs(sequential);
        makeDirs(quick);
        Outcome full = tar("-x " + operands, sequential);
        Outcome r = tar("-x -D C:\\T.DIR " + operands, quick);
        EXPECT_EQ(full.rc, 0) << what << ": " << full.err;
        EXPECT_EQ(r.rc, 0) << what << ": " << r.err;
        EXPECT_NE(describeTree(sequential), "") << what;
        EXPECT_EQ(describeTree(quick), describeTree(sequential)) << what << "\n" << r.err;
    }
};

TEST_F(StaleDirectory, TheQuickRestoreGivesTheLatestCopyOrReadsTheTape) {
    const std::string x = "C:\\w\\x.txt";
    const struct {
        const char* what;
        std::function<void()> make;
        std::string operands;
    } cases[] = {
        {"a create without -D between two with it", [this] { threeArchives(With, None, With); }, x},
        {"a create killed at the directory's rename, another after it", [this] { threeArchives(With, Lost, With); }, x},
        {"creates killed at the directory's rename, the last ones", [this] { threeArchives(With, Lost, Lost); }, x},
        {"a directory begun in the middle of the tape, with names", [this] { threeArchives(None, None, With); },
         x + " C:\\w\\y.txt"},
        {"a directory begun in the middle of the tape, with no name", [this] { threeArchives(None, None, With); }, ""},
        {"the line of the latest copy taken away and the end line made to fit",
         [this] {
             threeArchives(With, With, With);
             std::string text = readFile(home + "/T.DIR");
             size_t line = text.find("\"w/x.txt\"", text.find("\nfile 1 1 "));
             size_t begin = text.rfind('\n', line) + 1;
             text.erase(begin, text.find('\n', line) + 1 - begin);
             text.replace(text.find("\nend 1 3 4\n"), 11, "\nend 1 3 3\n");
             writeFile(home + "/T.DIR", text);
         },
         x},
        {"the tape cut in its second tape file and written on",
         [this] {
             threeArchives(With, With, With);
             ASSERT_EQ(tapeExe("REW").rc, 0);
             ASSERT_EQ(tapeExe("FILE 1").rc, 0);
             ASSERT_EQ(tapeExe("MARK").rc, 0);
             writeFile(home + "/w/z.txt", "z again");
             ASSERT_EQ(create("C:\\w\\z.txt", None).rc, 0);
         },
         x + " C:\\w\\y.txt"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(tape, "");
        unlink((tape + ".state").c_str());
        unlink((home + "/T.DIR").c_str());
        c.make();
        expectLikeSequential(c.what, c.operands, n++);
    }
}

// Bytes of a directory changed at random, each run: whatever the change,
// the copy restored is the one the sequential restore gives.
TEST_F(StaleDirectory, NoChangedByteOfItGivesAnOlderCopy) {
    threeArchives(With, With, With);
    const std::string text = readFile(home + "/T.DIR");
    uint64_t state = 0x2545F4914F6CDD1Dull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int run = 0; run < 100; ++run) {
        std::string edited = text;
        size_t at = next() % edited.size();
        const char replacement = "0123456789abcdef -\"\n"[next() % 20];
        if (edited[at] == replacement) continue;
        edited[at] = replacement;
        writeFile(home + "/T.DIR", edited);
        expectLikeSequential("byte " + std::to_string(at) + " made '" + std::string(1, replacement) + "'",
                             "C:\\w\\x.txt", run);
    }
}

// A create that a full disk (here: a file size limit) cuts short leaves
// the directory as it was: none of the cut archive's members is in it.
TEST_F(StaleDirectory, ACreateCutByAFullDiskLeavesTheDirectoryAsItWas) {
    threeArchives(With, With, With);
    const std::string before = readFile(home + "/T.DIR");
    std::string big(3 << 20, '\0');
    uint64_t state = 88172645463325252ull;
    for (char& c : big) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        c = static_cast<char>(state >> 56);
    }
    writeFile(home + "/w/big", big);
    struct stat image;
    ASSERT_EQ(stat(tape.c_str(), &image), 0);
    std::vector<std::string> words = {"--fsize=" + std::to_string(image.st_size + (1 << 20)), TAR_EXE};
    for (const std::string& w : splitWords("-c -D C:\\T.DIR C:\\w\\big")) words.push_back(w);
    Outcome cut = runIn(home, PRLIMIT, words, env());
    EXPECT_EQ(cut.rc, 2) << cut.err;
    EXPECT_NE(cut.err.find("the archive is cut off"), std::string::npos) << cut.err;
    EXPECT_EQ(readFile(home + "/T.DIR"), before);
}

}  // namespace
}  // namespace tartest

namespace tartest {
namespace {

// A remote tape keeps the same contract: the quick restore seeks there as
// on a local image.
TEST_F(Directory, TheQuickRestoreSeeksOnARemoteTapeAsOnALocalOne) {
    std::string image = root + "/host/remote.tap";
    makeDirs(root + "/host");
    writeFile(image, "");
    std::map<std::string, std::string> remote = {
        {"TAPE", "backup:" + image}, {"KOVRANEX_RSH", RSH_STANDIN}, {"XDG_STATE_HOME", root + "/state"}};
    for (const char* spec : {"C:\\docs\\a", "C:\\docs\\b"})
        ASSERT_EQ(tar(std::string("-c -D C:\\REMOTE.DIR ") + spec, "", remote).rc, 0);
    Outcome r = tar("-x -D C:\\REMOTE.DIR C:\\docs\\b\\file4.txt", data, remote);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(data + "/docs/b/file4.txt"), readFile(home + "/docs/b/file4.txt"));
    EXPECT_NE(r.out.find("Restored 1 file from 1 archive"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tartest
