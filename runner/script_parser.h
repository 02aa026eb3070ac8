// The .CMD script as a list of lines, each classified as one of the commands
// the runner carries out; a pure function of the script text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace runner {

enum class LineKind {
    Skip,       // blank line or REM
    EchoSwitch, // ECHO ON, ECHO OFF
    EchoText,   // ECHO followed by other text, or ECHO alone
    Drive,      // X:
    ChangeDir,  // CHDIR / CD
    Erase,      // ERASE / DEL
    Program,    // anything else: a program path and its argument text
};

struct ScriptLine {
    int number = 0;
    std::string text;         // the line as written, without its line end
    LineKind kind = LineKind::Skip;
    bool silent = false;      // led by '@': never echoed
    bool echoOn = false;      // EchoSwitch
    char drive = 0;           // Drive: the letter, upper case
    std::string argument;     // EchoText, ChangeDir, Erase: the rest of the line
    std::string command;      // Program: the line from its first word on
};

struct LineError {
    int number = 0;
    std::string text;
    std::string message;
};

struct ParsedScript {
    std::vector<ScriptLine> lines;
    std::vector<LineError> errors;
};

// Splits the text into lines at LF (a CR before the LF belongs to the line
// end; a last line without a line end counts as a line) and classifies each.
ParsedScript parseScript(std::string_view text);

}  // namespace runner
