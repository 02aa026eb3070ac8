// The script parser: every line form the shell writes, and the edges of
// line splitting and classification.
#include <gtest/gtest.h>

#include "runner/script_parser.h"

using runner::LineKind;
using runner::parseScript;

namespace {

// Passes short texts to parseScript and looks at the three parts of its result: the accepted lines
// with their kind and fields, the errors with number, text and message, and lineEnds, a set of
// bits for the line ends found. Blank lines are kept among the accepted ones. The table tests add
// CR LF to each text, because a last line without its end is an error of its own. fieldOf picks
// the member that belongs to a line's kind, so one column of the table serves them all.
struct LineCase {
    const char* text;
    LineKind kind;
    const char* field;  // argument, command or drive letter, as the kind has it
    bool silent = false;
    bool echoOn = false;
};

std::string fieldOf(const runner::ScriptLine& line) {
    switch (line.kind) {
    case LineKind::Drive: return std::string(1, line.drive);
    case LineKind::Program: return line.command;
    default: return line.argument;
    }
}

TEST(ScriptParser, ClassifiesEachLineForm) {
    const LineCase cases[] = {
        {"ECHO OFF", LineKind::EchoSwitch, ""},
        {"echo  Off ", LineKind::EchoSwitch, ""},
        {"@ECHO OFF", LineKind::EchoSwitch, "", true},
        {"ECHO ON", LineKind::EchoSwitch, "", false, true},
        {"ECHO hello  world", LineKind::EchoText, "hello  world"},
        {"ECHO", LineKind::EchoText, ""},
        {"K:", LineKind::Drive, "K"},
        {"d:  ", LineKind::Drive, "D"},
        {"CHDIR \\", LineKind::ChangeDir, "\\"},
        {"CHDIR ", LineKind::ChangeDir, ""},
        {"CHDIR", LineKind::ChangeDir, ""},
        {"CHDIR my dir ", LineKind::ChangeDir, "my dir "},
        {"cd  lead", LineKind::ChangeDir, " lead"},
        {"ERASE C:\\TAR_TAPE.DIR", LineKind::Erase, "C:\\TAR_TAPE.DIR"},
        {"  @ del a b", LineKind::Erase, "a b", true},
        {"REM anything ; at all", LineKind::Skip, ""},
        {"rem", LineKind::Skip, ""},
        {"", LineKind::Skip, ""},
        {"    ", LineKind::Skip, ""},
        {"K:\\TAPE.EXE LOAD", LineKind::Program, "K:\\TAPE.EXE LOAD"},
        {"K:TAR.EXE -t", LineKind::Program, "K:TAR.EXE -t"},
        {"  K:\\TAR.EXE -x a   ", LineKind::Program, "K:\\TAR.EXE -x a   "},
        {"ERASEX foo", LineKind::Program, "ERASEX foo"},
        {"CHDIR\\", LineKind::Program, "CHDIR\\"},
        {"K:\\TAPE.EXE MARK; rm x && y | $(z) `w`", LineKind::Program, "K:\\TAPE.EXE MARK; rm x && y | $(z) `w`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto script = parseScript(std::string(c.text) + "\r\n");
        ASSERT_TRUE(script.errors.empty()) << script.errors[0].message;
        ASSERT_EQ(script.lines.size(), 1u);
        const auto& line = script.lines[0];
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(fieldOf(line), c.field);
        EXPECT_EQ(line.silent, c.silent);
        if (c.kind == LineKind::EchoSwitch) {
            EXPECT_EQ(line.echoOn, c.echoOn);
        }
    }
}

TEST(ScriptParser, RejectsLinesItCannotCarryOut) {
    // The blank after the colon makes "K: LOAD" an error, while "K:TAR.EXE -t" in the table above
    // is a program.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"1:", "malformed drive line"},
        {"K: LOAD", "malformed drive line"},
        {":", "malformed drive line"},
        {"::", "malformed drive line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto script = parseScript(std::string(c.text) + "\r\n");
        EXPECT_TRUE(script.lines.empty());
        ASSERT_EQ(script.errors.size(), 1u);
        EXPECT_EQ(script.errors[0].number, 1);
        EXPECT_EQ(script.errors[0].text, c.text);
        EXPECT_NE(script.errors[0].message.find(c.message), std::string::npos) << script.errors[0].message;
    }
    // The length has to be given, since a view made from the bare literal would end at the NUL: 11
    // characters, the NUL, 5 for " LOAD" and 2 for the line end make 19.
    auto nul = parseScript(std::string_view("K:\\TAPE.EXE\0 LOAD\r\n", 19));
    ASSERT_EQ(nul.errors.size(), 1u);
    EXPECT_NE(nul.errors[0].message.find("NUL"), std::string::npos);
}

TEST(ScriptParser, SplitsLinesAtCrLfLfOrALoneCrAndNamesTheEndsFound) {
    // CR LF counts as one end: "\n\r\n" is two blank lines and does not set kCr. In the mixed text
    // the second \n and the second lone \r each end a blank line.
    const struct {
        const char* text;
        std::vector<std::string> lines;
        unsigned ends;
    } cases[] = {
        {"ECHO OFF\r\nK:\\TAPE.EXE LOAD\r\n", {"ECHO OFF", "K:\\TAPE.EXE LOAD"}, runner::kCrLf},
        {"ECHO OFF\nK:\\TAPE.EXE LOAD\n", {"ECHO OFF", "K:\\TAPE.EXE LOAD"}, runner::kLf},
        {"ECHO OFF\rK:\\TAPE.EXE LOAD\r", {"ECHO OFF", "K:\\TAPE.EXE LOAD"}, runner::kCr},
        {"A:\r\n\nB:\r\rC:\r\n", {"A:", "", "B:", "", "C:"}, runner::kCrLf | runner::kLf | runner::kCr},
        {"\n\r\n", {"", ""}, runner::kCrLf | runner::kLf},
        {"", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        auto script = parseScript(c.text);
        EXPECT_TRUE(script.errors.empty());
        std::vector<std::string> texts;
        for (const auto& line : script.lines) texts.push_back(line.text);
        EXPECT_EQ(texts, c.lines);
        EXPECT_EQ(script.lineEnds, c.ends);
    }
    EXPECT_EQ(runner::lineEndNames(runner::kCrLf | runner::kCr), "CR LF and CR");
    EXPECT_EQ(runner::lineEndNames(runner::kCrLf | runner::kLf | runner::kCr), "CR LF, LF and CR");
}

TEST(ScriptParser, ALastLineWithoutItsLineEndIsRefusedUnlessBlank) {
    // As a full disk leaves it: FILE 1 of what was FILE 12.
    auto cut = parseScript("ECHO OFF\r\nK:\\TAPE.EXE FILE 1");
    // The first line is still delivered next to the error, so a caller must look at errors before
    // it carries out lines.
    ASSERT_EQ(cut.lines.size(), 1u);
    ASSERT_EQ(cut.errors.size(), 1u);
    EXPECT_EQ(cut.errors[0].number, 2);
    EXPECT_EQ(cut.errors[0].text, "K:\\TAPE.EXE FILE 1");
    EXPECT_NE(cut.errors[0].message.find("no line end"), std::string::npos);

    auto blank = parseScript("ECHO OFF\r\n   ");
    EXPECT_TRUE(blank.errors.empty());
    // The three blanks count as a line of their own, the second, although no line end follows
    // them.
    EXPECT_EQ(blank.lines.size(), 2u);
}

}  // namespace
