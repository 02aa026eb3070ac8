// Which names are taken: file operands in their drive and host
// forms, wildcards, -Y, dot files, -T lists and -X patterns, matched
// against relative and absolute member names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "kit/tar/disk/names.h"
#include "platform/drive_model.h"
#include "kit/tar/selection.h"

namespace kit::tar {
namespace {

// Each row gives a pattern, a text, whether leading dots may match a wildcard, and the expected
// answer. Brackets are plain characters here, so "[ab]" matches only itself, and "*.*" takes
// "README" although it has no dot. A leading dot needs dotsToo or a dot written in the pattern:
// "*.c" refuses ".x.c", ".*" takes ".profile".
TEST(WildMatch, StarsQuestionMarksAndDots) {
    const struct {
        const char *pattern, *text;
        bool dotsToo, match;
    } cases[] = {
        {"*", "abc", false, true},      {"a?c", "abc", false, true},      {"a?c", "ac", false, false},
        {"*.c", "x.c", false, true},    {"*.c", "x.h", false, false},     {"*.c", ".x.c", false, false},
        {"*.c", ".x.c", true, true},    {".*", ".profile", false, true},  {"*x*y", "axbxy", false, true},
        {"*x*y", "axbx", false, false}, {"[ab]", "[ab]", false, true},    {"[ab]", "a", false, false},
        {"*.*", "README", false, true}, {"*.*", ".bashrc", false, false}, {"a*", "a", false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildMatch(c.pattern, c.text, c.dotsToo), c.match) << c.pattern << " " << c.text;
}

class SelectionTest : public ::testing::Test {
protected:
    std::string listDir;
    std::FILE* sink = nullptr;

    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kovranex-selection-XXXXXX";
        listDir = mkdtemp(pattern);
        // The drive model outlives a single test, so a fresh one is assigned before mapping to
        // drop whatever an earlier test left.
        platform::drives() = platform::DriveModel();
        platform::drives().mapDrive('C', "/home/me");
        platform::drives().mapDrive('D', "/data");
        sink = std::fopen("/dev/null", "w");
    }
    void TearDown() override {
        std::fclose(sink);
        std::string command = "rm -rf '" + listDir + "'";
        // The result is looked at but not acted on: a failed cleanup does not fail the test.
        if (system(command.c_str()) != 0) {
        }
    }
    std::string list(const std::string& name, const std::string& text) {
        std::string path = listDir + "/" + name;
        // Binary mode keeps "\r\n" as given, and the temporary stream closes at the end of the
        // statement, so the list is complete before its path is handed out.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The report and progress end with this call, so the returned Selection has to work without
    // them.
    Selection load(const TarOptions& options) {
        Progress progress(sink, false);
        Report report(sink, sink, progress);
        Selection s;
        EXPECT_TRUE(s.load(options, report));
        return s;
    }
};

struct Case {
    const char* name;
    bool directory;
    bool taken;
};

// The two checks are not symmetric: mayTake may say yes to a name that selects refuses, so refused
// names are not tried on it here.
void expectCases(const Selection& s, const char* what, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(s.selects(splitName(c.name), c.directory), c.taken) << what << ": " << c.name;
        // The quick look at the text never turns away a name that is taken.
        if (c.taken) {
            EXPECT_TRUE(s.mayTake(c.name)) << what << ": " << c.name;
        }
    }
}

TEST_F(SelectionTest, DriveRootTakesEverythingBelowItInBothForms) {
    TarOptions o;
    o.fileSpecs = {"C:/"};
    expectCases(load(o), "C:/",
                {{"work/a", false, true},
                 {"/home/me/work/a", false, true},
                 {"/home/other/a", false, false},
                 {".profile", false, false},
                 {"work/.git/config", false, false},
                 {"/home/me/.profile", false, false}});
    o.keepHidden = true;
    expectCases(load(o), "C:/ -p", {{".profile", false, true}, {"work/.git/config", false, true}});
    // Put back so that -Y is the only option that differs from the first check.
    o.keepHidden = false;
    o.noSubdirectories = true;
    expectCases(load(o), "C:/ -Y",
                {{"a.txt", false, true}, {"work", true, false}, {"work/a", false, false}, {"/home/me/a", false, true}});
}

TEST_F(SelectionTest, WildcardsInTheLastPart) {
    TarOptions o;
    // The pattern also matches a directory: "work/d.c/y" is taken because "d.c" fits, and what
    // lies below comes with it. With -Y below, "work/d.c" stays taken but "y" does not.
    o.fileSpecs = {"C:\\work\\*.c"};
    expectCases(load(o), "*.c",
                {{"work/x.c", false, true},
                 {"work/d.c/y", false, true},
                 {"work/x.h", false, false},
                 {"work/.x.c", false, false},
                 {"other/x.c", false, false},
                 {"/home/me/work/x.c", false, true}});
    o.noSubdirectories = true;
    expectCases(load(o), "*.c -Y", {{"work/x.c", false, true}, {"work/d.c", true, true}, {"work/d.c/y", false, false}});
    // Near misses for the quick look: "workx" and "works" only begin like "work", and "wor" stops
    // short of it.
    for (const char* other : {"other/x.c", "workx/y.c", "/home/me/works/x.c", "wor"})
        EXPECT_FALSE(load(o).mayTake(other)) << other;
    // mayTake gets the raw text, so "./", "//" and "/./" must not make it refuse a name.
    for (const char* odd : {"./work/x.c", "work//x.c", "work/./d.c/y"}) EXPECT_TRUE(load(o).mayTake(odd)) << odd;
    o = TarOptions{};
    o.fileSpecs = {"C:\\WORK\\*.*"};
    expectCases(load(o), "*.*", {{"WORK/README", false, true}, {"WORK/a.b", false, true}, {"work/a.b", false, false}});
}

TEST_F(SelectionTest, HostPathsAndDirectoriesWithoutSubdirectories) {
    TarOptions o;
    o.fileSpecs = {"/etc"};
    expectCases(load(o), "/etc", {{"etc/hosts", false, true}, {"/etc/hosts", false, true}, {"etcx/a", false, false}});
    o.fileSpecs = {"C:\\work"};
    o.noSubdirectories = true;
    expectCases(
        load(o), "C:\\work -Y",
        {{"work", true, true}, {"work/a", false, true}, {"work/sub", true, false}, {"work/sub/b", false, false}});
}

TEST_F(SelectionTest, IncludeAndExcludeLists) {
    TarOptions o;
    // Windows line ends, an empty line and a line of blanks must add neither a stray "\r" to a
    // name nor an operand of their own; "work/b" staying out shows that.
    o.includeLists = {list("include", "C:\\work\\a\r\n\r\n/etc/hosts\r\n   \n")};
    // Excludes win over includes. "*.o" has no directory and still hits "work/a/x.o", while the
    // full path drops "tmp" and all below it but not "tmpx".
    o.excludeLists = {list("exclude", "*.o\nC:\\work\\a\\tmp\n")};
    expectCases(load(o), "lists",
                {{"work/a/x", false, true},
                 {"etc/hosts", false, true},
                 {"work/b", false, false},
                 {"work/a/x.o", false, false},
                 {"work/a/tmp", true, false},
                 {"work/a/tmp/y", false, false},
                 {"work/a/tmpx", false, true},
                 {"/home/me/work/a/tmp/y", false, false}});
}

// Calls load directly because the fixture's helper expects success.
TEST_F(SelectionTest, AListThatCannotBeReadIsFatal) {
    TarOptions o;
    o.includeLists = {listDir + "/missing"};
    Progress progress(sink, false);
    Report report(sink, sink, progress);
    Selection s;
    EXPECT_FALSE(s.load(o, report));
    EXPECT_EQ(report.exitStatus(), kExitFatal);
}

}  // namespace
}  // namespace kit::tar
