// TAR.EXE's command line: every line the menus and the runner build, and
// the usage errors.
#include <gtest/gtest.h>

#include "kit/tar/command_line.h"
#include "platform/argv_split.h"

namespace kit::tar {
namespace {

// Split as the shell and the runner split them.
std::vector<std::string> words(const std::string& text) { return platform::splitArguments(text); }

// One command line and what the parser must make of it. The rows fill it by position, so the order
// of the fields matters: the five bools stand side by side, and two of them swapped would still
// compile.
struct MenuLine {
    const char* menu;
    const char* line;  // as the menus build it, runs of blanks and all
    Operation operation;
    // In the rows below, verbose goes with -v, keepHidden with -p, keepTimes with -pp and
    // absolutePaths with -P; directories is true unless -Y is given.
    bool verbose, directories, keepHidden, keepTimes, absolutePaths;
    std::vector<std::string> specs;
};

// The next test picks rows 1 and 5 by index, so a new row belongs at the end. The rows also tell
// -p from -pp: the table of contents has only -p and expects keepTimes false, the date-based
// create only -pp and expects keepHidden false.
const MenuLine kMenuLines[] = {
    {"create",
     "-c  -p  -E  -M -D C:\\TAR_TAPE.DIR --reset-archive -P -pp  C:/",
     Operation::Create,
     false,
     true,
     true,
     true,
     true,
     {"C:/"}},
    {"create, date-based",
     "-c -b 64 -z  -Y -v -R  -D C:\\TAR_TAPE.DIR -G i -g C:\\TAR_TAPE.DMP  -pp -X C:\\FILELIST.EXC C:\\WORK\\*.*",
     Operation::Create,
     true,
     false,
     false,
     true,
     false,
     {"C:\\WORK\\*.*"}},
    {"table of contents",
     "-t  -p -E  -M -D C:\\TAR_TAPE.DIR -P  C:/",
     Operation::List,
     false,
     true,
     true,
     false,
     true,
     {"C:/"}},
    {"compare", "-d  -p -E  -pp -D C:\\TAR_TAPE.DIR  C:/", Operation::Compare, false, true, true, true, false, {"C:/"}},
    {"random extract",
     "-x  -p  -E  -D C:\\TAR_TAPE.DIR -P -pp  C:/   ",
     Operation::Extract,
     false,
     true,
     true,
     true,
     true,
     {"C:/"}},
    {"sequential extract, include list",
     "-x  -p -Y -v   -pp  -T C:\\FILELIST.INC   ",
     Operation::Extract,
     true,
     false,
     true,
     true,
     false,
     {}},
};

TEST(TarCommandLine, TakesEveryLineTheMenusBuild) {
    for (const MenuLine& m : kMenuLines) {
        TarOptions o;
        std::string why;
        // A refused line ends the whole test here, as its options would mean nothing; a wrong
        // field below only fails, and the later rows are still tried.
        ASSERT_TRUE(parseTarCommand(words(m.line), o, why)) << m.menu << ": " << why;
        EXPECT_EQ(o.operation, m.operation) << m.menu;
        EXPECT_EQ(o.verbose, m.verbose) << m.menu;
        EXPECT_EQ(o.directories, m.directories) << m.menu;
        EXPECT_EQ(o.keepHidden, m.keepHidden) << m.menu;
        EXPECT_EQ(o.keepTimes, m.keepTimes) << m.menu;
        EXPECT_EQ(o.absolutePaths, m.absolutePaths) << m.menu;
        // Operands of options must not land here: the last row names its files only through -T, so
        // its list is empty. A pattern such as *.* stays as typed.
        EXPECT_EQ(o.fileSpecs, m.specs) << m.menu;
    }
}

// One TarOptions serves every parse here, so each call must also clear what the call before it
// set.
TEST(TarCommandLine, OperandsLandWhereTheyBelong) {
    TarOptions o;
    std::string why;
    ASSERT_TRUE(parseTarCommand(words(kMenuLines[1].line), o, why)) << why;
    EXPECT_EQ(o.blockingFactor, 64);
    // The factor counts blocks of 512 bytes: 64 * 512 = 32768.
    EXPECT_EQ(o.recordSize(), 64u * 512);
    EXPECT_TRUE(o.compress);
    EXPECT_TRUE(o.noSubdirectories);
    EXPECT_TRUE(o.recordNumbers);
    EXPECT_EQ(o.tapeDirectoryFile, "C:\\TAR_TAPE.DIR");
    EXPECT_EQ(o.backup.generation, Generation::Incremental);
    EXPECT_EQ(o.dumpFile, "C:\\TAR_TAPE.DMP");
    EXPECT_EQ(o.excludeLists, std::vector<std::string>{"C:\\FILELIST.EXC"});
    ASSERT_TRUE(parseTarCommand(words(kMenuLines[5].line), o, why)) << why;
    EXPECT_EQ(o.includeLists, std::vector<std::string>{"C:\\FILELIST.INC"});
    // This line has no -b, so the 64 of the parse before must have given way to the default.
    EXPECT_EQ(o.blockingFactor, 20);
    ASSERT_TRUE(parseTarCommand(words("-c --archive-only C:/"), o, why));
    EXPECT_EQ(o.backup.archiveBit, ArchiveBitProcedure::ArchiveOnly);
    ASSERT_TRUE(parseTarCommand(words("+version"), o, why));
    EXPECT_EQ(o.operation, Operation::Version);
    // The name stands between the two -D options: options are still taken after it, and the
    // directories keep their order.
    ASSERT_TRUE(parseTarCommand(words("--find -D A.DIR C:/a -D B.DIR"), o, why)) << why;
    EXPECT_EQ(o.operation, Operation::Find);
    EXPECT_EQ(o.tapeDirectoryFiles, (std::vector<std::string>{"A.DIR", "B.DIR"}));
    EXPECT_EQ(o.fileSpecs, std::vector<std::string>{"C:/a"});
}

TEST(TarCommandLine, RefusesWhatItCannotDoInOneLine) {
    const struct {
        const char* line;
        // A part of the message that is enough to tell this refusal from the others.
        const char* why;
    } bad[] = {
        {"", "say what to do"},
        {"-v C:/", "say what to do"},
        {"-c -x C:/", "only one of"},
        {"-c", "nothing to archive"},
        {"-t -q", "unknown option -q"},
        {"-t -b", "-b needs N"},
        {"-t -b 0", "from 1 to 32767, not 0"},
        {"-t -b 32768", "not 32768"},
        {"-t -b 2x", "not 2x"},
        {"-c -G q -g D C:/", "-G takes f, i or s, not q"},
        {"-x -T", "-T needs FILE"},
        {"-c -z -M C:/", "-z cannot be used with -M"},
        {"-c -G i C:/", "-G i needs -g FILE"},
        {"-c -G f -g D --archive C:/", "two backup procedures"},
        {"-x -D A.DIR -D B.DIR C:/", "only --find reads several tape directories"},
        {"--find C:/a", "--find needs -D FILE"},
        {"--find -D A.DIR", "--find needs a name or pattern"},
        {"--verify", "--verify needs -D FILE"},
        {"--verify -D A.DIR C:/a", "--verify checks the whole tape"},
        {"--verify -t -D A.DIR", "only one of"},
    };
    for (const auto& b : bad) {
        TarOptions o;
        std::string why;
        EXPECT_FALSE(parseTarCommand(words(b.line), o, why)) << b.line;
        // Both strings are new for each line, so a message left from an earlier one cannot match.
        EXPECT_NE(why.find(b.why), std::string::npos) << b.line << ": " << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace kit::tar
