// What each option does to the names in the archive and to what comes
// back: -p, -pp, -P, -Y, -T, -X, -z, -b; and the lines -v, -E and -R give.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <set>

#include "tests/tar/tar_fixture.h"

namespace tartest {
namespace {

// Gives "" for a missing attribute and for any error alike, a value over 64 bytes included. The
// value carries no terminating NUL of its own, so its length comes from getxattr.
std::string xattr(const std::string& path) {
    char value[64];
    ssize_t n = getxattr(path.c_str(), "user.color", value, sizeof value);
    return n > 0 ? std::string(value, static_cast<size_t>(n)) : "";
}

// Whole seconds only, and 0 when the file cannot be read by stat, so a file that did not come back
// fails a comparison with oldAccess.
time_t accessTime(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_atime : 0;
}

// Gives each test a small tree with one file for each kind of choice: a dot file for -p, a
// subdirectory for -Y, an object file for -X. The two list files lie beside t, not in it, so they
// never turn up among the expected names.
class Options : public TarTest {
protected:
    time_t oldAccess = 0;

    void SetUp() override {
        TarTest::SetUp();
        makeDirs(home + "/t/sub");
        writeFile(home + "/t/a.txt", "a\n");
        writeFile(home + "/t/.dot", "dot\n");
        writeFile(home + "/t/sub/b.txt", "b\n");
        writeFile(home + "/t/x.o", "object\n");
        setxattr((home + "/t/a.txt").c_str(), "user.color", "green", 5, 0);
        writeFile(home + "/LIST.INC", "C:\\t\\sub\\b.txt\r\n");
        writeFile(home + "/LIST.EXC", "*.o\n");
        // Read before it was last written, so reading it would set its
        // access time even on a relatime mount.
        time_t now = time(nullptr);
        // The times are set last, since writing the file would move them again. The first of the
        // pair is the access time, three days back, and the second the modification time, one day
        // back.
        oldAccess = now - 3 * 86400;
        timespec times[2] = {{oldAccess, 0}, {now - 86400, 0}};
        utimensat(AT_FDCWD, (home + "/t/a.txt").c_str(), times, 0);
    }

    // The names in tape file 0, as GNU tar lists them.
    std::set<std::string> archived() {
        // -P has GNU tar leave leading slashes on the names, which the row made with -P expects.
        Outcome listed = gnuTar({"-tPf", tapeFileAsArchive(0, "check.tar")}, root);
        EXPECT_EQ(listed.rc, 0) << listed.err;
        std::vector<std::string> names = lines(listed.out);
        return {names.begin(), names.end()};
    }

    // Every name below dir.
    std::set<std::string> restored(const std::string& dir) {
        std::set<std::string> names;
        // Each line is cut at its first blank, so this serves only trees whose names have no
        // blanks.
        for (const std::string& line : lines(describeTree(dir, false))) names.insert(line.substr(0, line.find(' ')));
        return names;
    }
};

// Each row is one backup and one extract on a tape of its own. Where a filter stands on the
// extract, the archive still holds the full set and only the restored tree shrinks; a dot file
// stored with -p stays behind when -x lacks -p.
TEST_F(Options, EachOptionChoosesTheNamesThatGoInAndComeBack) {
    std::string abs = home.substr(1);
    const std::set<std::string> plain = {"t/", "t/a.txt", "t/sub/", "t/sub/b.txt", "t/x.o"};
    const std::set<std::string> plainBack = {"t", "t/a.txt", "t/sub", "t/sub/b.txt", "t/x.o"};
    // In names a directory ends in a slash, as the archive has it; in back it does not. With -T
    // the archive holds just t/sub/b.txt, yet back lists t and t/sub too, as the extract makes the
    // missing parents.
    const struct Row {
        const char* create;
        std::set<std::string> names;
        const char* extract;
        std::set<std::string> back;
    } rows[] = {
        {"-c C:/t", plain, "-x", plainBack},
        {"-c -p C:/t",
         {"t/", "t/.dot", "t/a.txt", "t/sub/", "t/sub/b.txt", "t/x.o"},
         "-x -p",
         {"t", "t/.dot", "t/a.txt", "t/sub", "t/sub/b.txt", "t/x.o"}},
        {"-c -p C:/t", {"t/", "t/.dot", "t/a.txt", "t/sub/", "t/sub/b.txt", "t/x.o"}, "-x", plainBack},
        {"-c -Y C:/t", {"t/", "t/a.txt", "t/x.o"}, "-x", {"t", "t/a.txt", "t/x.o"}},
        {"-c C:/t", plain, "-x -Y C:\\t", {"t", "t/a.txt", "t/x.o"}},
        {"-c -T C:\\LIST.INC", {"t/sub/b.txt"}, "-x", {"t", "t/sub", "t/sub/b.txt"}},
        {"-c C:/t", plain, "-x -T C:\\LIST.INC", {"t", "t/sub", "t/sub/b.txt"}},
        {"-c -X C:\\LIST.EXC C:/t",
         {"t/", "t/a.txt", "t/sub/", "t/sub/b.txt"},
         "-x",
         {"t", "t/a.txt", "t/sub", "t/sub/b.txt"}},
        {"-c C:/t", plain, "-x -X C:\\LIST.EXC", {"t", "t/a.txt", "t/sub", "t/sub/b.txt"}},
        {"-c -z C:/t", plain, "-x", plainBack},
        {"-c -b 64 C:/t", plain, "-x -b 1", plainBack},
        {"-c -pp C:/t", plain, "-x -pp", plainBack},
        {"-c -P C:/t",
         {home + "/t/", home + "/t/a.txt", home + "/t/sub/", home + "/t/sub/b.txt", home + "/t/x.o"},
         "-x",
         {abs.substr(0, abs.find('/')), abs, abs + "/t", abs + "/t/a.txt", abs + "/t/sub", abs + "/t/sub/b.txt",
          abs + "/t/x.o"}},
    };
    int n = 0;
    for (const Row& row : rows) {
        // archived() looks at tape file 0, so the tape must be blank before each create or it
        // would see the first row's backup again.
        writeFile(tape, "");
        Outcome created = tar(row.create);
        ASSERT_EQ(created.rc, 0) << row.create << ": " << created.err;
        EXPECT_EQ(archived(), row.names) << row.create;
        std::string into = root + "/x" + std::to_string(++n);
        makeDirs(into);
        Outcome extracted = tar(row.extract, into);
        EXPECT_EQ(extracted.rc, 0) << row.extract << ": " << extracted.err;
        std::set<std::string> back = restored(into);
        // The match is on the row's exact text, so the two must be changed together.
        if (std::string(row.create) == "-c -P C:/t") {
            // Every directory on the way from / comes back too.
            std::set<std::string> deep;
            // Drops the directories between the first one and home, which the row does not list.
            // If home were /tmp/k/home, abs would be 10 characters long: tmp stays because the row
            // names it, tmp/k is shorter and unnamed and goes, and tmp/k/home and all below it
            // stay.
            for (const std::string& name : back)
                if (name.size() >= abs.size() || row.back.count(name)) deep.insert(name);
            back = deep;
            back.insert(abs.substr(0, abs.find('/')));
        }
        EXPECT_EQ(back, row.back) << row.create << " / " << row.extract;
    }
}

TEST_F(Options, CompressionAndBlockingShapeTheTapeFile) {
    ASSERT_EQ(tar("-c -z C:/t").rc, 0);
    std::string compressed = tapeFiles(tape).at(0);
    // The two bytes that open every gzip stream.
    EXPECT_EQ(compressed.substr(0, 2), "\x1f\x8b");
    writeFile(tape, "");
    ASSERT_EQ(tar("-c -b 64 C:/t").rc, 0);
    std::string blocked = tapeFiles(tape).at(0);
    // -b counts 512-byte blocks, so 64 makes records of 32768 bytes. The size must be a whole
    // number of them, and the record count must match it, so the last record is full length too.
    EXPECT_EQ(blocked.size() % 32768, 0u);
    EXPECT_EQ(recordCounts(tape).at(0), blocked.size() / 32768);
}

// Both extracts read the one archive made with -p, so the attribute is there for either and only
// the option on -x makes the difference.
TEST_F(Options, AttributesComeBackOnlyWithP) {
    ASSERT_EQ(tar("-c -p C:/t").rc, 0);
    makeDirs(root + "/with");
    makeDirs(root + "/without");
    ASSERT_EQ(tar("-x -p", root + "/with").rc, 0);
    ASSERT_EQ(tar("-x", root + "/without").rc, 0);
    EXPECT_EQ(xattr(root + "/with/t/a.txt"), "green");
    EXPECT_EQ(xattr(root + "/without/t/a.txt"), "");
}

TEST_F(Options, AccessTimesAreKeptByReadingStoredAndRestoredWithPP) {
    ASSERT_EQ(tar("-c -pp C:/t").rc, 0);
    EXPECT_EQ(accessTime(home + "/t/a.txt"), oldAccess) << "reading changed the access time";
    // The time is looked for as the text of a pax header record, where a blank parts the length
    // from the keyword; the tape is not compressed, so the bytes can be searched as they are.
    EXPECT_NE(tapeFiles(tape).at(0).find(" atime=" + std::to_string(oldAccess)), std::string::npos);
    makeDirs(root + "/with");
    makeDirs(root + "/without");
    ASSERT_EQ(tar("-x -pp", root + "/with").rc, 0);
    ASSERT_EQ(tar("-x", root + "/without").rc, 0);
    EXPECT_EQ(accessTime(root + "/with/t/a.txt"), oldAccess);
    // Without -pp the stored access time must not come back. The bound is two days before now, so
    // the time of the extract passes, and so would the modification time of one day ago, but
    // oldAccess does not.
    EXPECT_GT(accessTime(root + "/without/t/a.txt"), oldAccess + 86400);
}

TEST_F(Options, AbsolutePathsComeBackWhereTheyWere) {
    ASSERT_EQ(tar("-c -P C:/t").rc, 0);
    std::string command = "rm -rf '" + home + "/t'";
    ASSERT_EQ(system(command.c_str()), 0);
    // Run from data with the source tree gone: the files must reappear under home, and data must
    // stay empty, which shows that nothing was restored relative to the current directory.
    Outcome extracted = tar("-x -P", data);
    ASSERT_EQ(extracted.rc, 0) << extracted.err;
    EXPECT_EQ(readFile(home + "/t/sub/b.txt"), "b\n");
    EXPECT_EQ(describeTree(data), "");
}

// -v names each member or file processed, -E each directory, each once
// and before the summary line; with -R where its headers lie comes first.
TEST_F(Options, VerboseLinesNameWhatEachOperationProcessed) {
    const std::set<std::string> everything = {"t/", "t/a.txt", "t/sub/", "t/sub/b.txt", "t/x.o"};
    const std::set<std::string> directories = {"t/", "t/sub/"};
    // Must match the whole line; its one group is the member's name. File 0 holds because every
    // case starts on a blank tape.
    const std::regex placed("file 0 record [0-9]+ offset [0-9]+: (.*)");
    struct Case {
        const char* flags;
        const std::set<std::string>& names;
        bool places;
    } cases[] = {
        {"-v", everything, false},
        {"-E", directories, false},
        {"-v -R", everything, true},
        {"-E -R", directories, true},
    };
    for (const Case& c : cases) {
        writeFile(tape, "");  // a blank tape again
        std::string into = root + "/into-" + std::to_string(&c - cases);
        makeDirs(into);
        // The order matters: the create writes the archive that the compare and then the extract
        // read. Only the create is given a path.
        for (const std::string operation : {"-c", "-d", "-x"}) {
            std::string args = operation + " " + c.flags + (operation == "-c" ? " C:/t" : "");
            Outcome run = tar(args, operation == "-x" ? into : "");
            ASSERT_EQ(run.rc, 0) << args << "\n" << run.err;
            std::vector<std::string> out = lines(run.out);
            ASSERT_FALSE(out.empty()) << args;
            out.pop_back();  // the summary
            // A multiset, so that a name printed twice fails the comparison; a set would hide it.
            std::multiset<std::string> named;
            for (const std::string& line : out) {
                std::smatch m;
                if (c.places) {
                    EXPECT_TRUE(std::regex_match(line, m, placed)) << args << ": " << line;
                    // After a failed match m is empty, so the whole line goes in and shows up in
                    // the failure message.
                    named.insert(m.size() > 1 ? m[1].str() : line);
                } else {
                    named.insert(line);
                }
            }
            EXPECT_EQ(named, std::multiset<std::string>(c.names.begin(), c.names.end())) << args << "\n" << run.out;
        }
    }
}

// The long listing shows each member's time as its headers hold it, a
// time before 1970 with a fraction too (libarchive alone reads -0.75 s as
// +0.75 s); the plain listing, which reads no time, names the same members.
TEST_F(Options, TheLongListingShowsTimesBefore1970AsStored) {
    // The nanoseconds always count forward from the seconds, so {-1, 250000000} is -0.75 s, or
    // 23:59:59.25 on the last day of 1969; with the sign lost it would show as 1970. The second
    // case lies 29.5 s before 1969 began, 365 days before the epoch.
    const struct {
        const char* name;
        timespec time;
        const char* shown;  // in UTC
    } cases[] = {
        {"early", {-1, 250000000}, "1969-12-31 23:59"},
        {"earlier", {-86400 * 365 - 30, 500000000}, "1968-12-31 23:59"},
        {"epoch", {0, 0}, "1970-01-01 00:00"},
        {"later", {1700000000, 999999999}, "2023-11-14 22:13"},
    };
    makeDirs(home + "/t");
    for (const auto& c : cases) {
        writeFile(home + "/t/" + c.name, "x");
        timespec times[2] = {c.time, c.time};
        ASSERT_EQ(utimensat(AT_FDCWD, (home + "/t/" + c.name).c_str(), times, 0), 0);
    }
    ASSERT_EQ(tar("-c C:/t").rc, 0);
    Outcome plain = tar("-t"), longer = tar("-t -v");
    ASSERT_EQ(plain.rc, 0) << plain.err;
    ASSERT_EQ(longer.rc, 0) << longer.err;
    for (const auto& c : cases) {
        // The newlines on both sides make it a whole line, so t/earlier cannot stand in for
        // t/early; the one in front also means that some line, such as t/ itself, must come first.
        EXPECT_NE(plain.out.find("\nt/" + std::string(c.name) + "\n"), std::string::npos) << plain.out;
        // Ten characters of type and permissions, then anything on the same line up to the time
        // and name, so the columns between are left unchecked.
        std::regex line(std::string("(^|\n)[-a-z]{10} [^\n]* ") + c.shown + " t/" + c.name + "\n");
        EXPECT_TRUE(std::regex_search(longer.out, line)) << c.name << "\n" << longer.out;
    }
}

}  // namespace
}  // namespace tartest
