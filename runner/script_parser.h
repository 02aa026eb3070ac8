// The .CMD script as a list of lines, each classified as one of the commands
// the runner carries out; a pure function of the script text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace runner {

enum class LineKind {
    Skip,        // blank line or REM
    EchoSwitch,  // ECHO ON, ECHO OFF
    EchoText,    // ECHO followed by other text, or ECHO alone
    Drive,       // X:
    ChangeDir,   // CHDIR / CD
    Erase,       // ERASE / DEL
    Program,     // anything else: a program path and its argument text
};

struct ScriptLine {
    int number = 0;
    std::string text;  // the line as written, without its line end
    LineKind kind = LineKind::Skip;
    bool silent = false;   // led by '@': never echoed
    bool echoOn = false;   // EchoSwitch
    char drive = 0;        // Drive: the letter, upper case
    std::string argument;  // EchoText, ChangeDir, Erase: the rest of the line
    std::string command;   // Program: the line from its first word on
};

struct LineError {
    int number = 0;
    std::string text;
    std::string message;
};

// The kinds of line end a script holds, as bits.
enum LineEnd : unsigned { kCrLf = 1, kLf = 2, kCr = 4 };

struct ParsedScript {
    std::vector<ScriptLine> lines;
    std::vector<LineError> errors;
    unsigned lineEnds = 0;  // LineEnd bits of the ends found
};

// Splits the text into lines at CR LF, LF or a lone CR, and classifies
// each.  A last line without a line end is an error unless it is blank: a
// script cut short (by a full disk, say) must not run its cut command.
ParsedScript parseScript(std::string_view text);

// "CR LF and LF", and the like, for the bits of lineEnds.
std::string lineEndNames(unsigned lineEnds);

}  // namespace runner
