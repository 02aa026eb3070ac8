// Classifying the lines of a .CMD script.
#include "script_parser.h"

#include <optional>

namespace runner {

namespace {

// Splits a script's text into lines and sorts them into commands the runner can carry out, without
// touching any file or drive. The parser cuts off a line, notes its kind of line end and has it
// classified; the line then joins either the list of lines or the list of errors. Command words
// are compared without regard to case, and arguments are kept as written because blanks may belong
// to a name.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Only word is folded, so name must be given in upper case.
bool sameWord(std::string_view word, std::string_view name) {
    if (word.size() != name.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (upper(word[i]) != name[i]) return false;
    return true;
}

bool isBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// The argument of CHDIR, ERASE and ECHO: what follows the word and the one
// blank after it, exactly as written (names may begin or end with blanks).
std::string argumentAfter(std::string_view body, size_t wordEnd) {
    // When the line is a single word, wordEnd is npos and this test catches it, since substr would
    // throw.
    if (wordEnd >= body.size()) return {};
    return std::string(body.substr(wordEnd + 1));
}

// Classifies one line; an error message when it cannot be carried out.
std::optional<std::string> classify(ScriptLine& line) {
    std::string_view body = line.text;
    if (body.find('\0') != std::string_view::npos) return "the line holds a NUL byte";
    size_t start = body.find_first_not_of(' ');
    // The kind is still Skip here, which is what a blank line should be.
    if (start == std::string_view::npos) return std::nullopt;
    body.remove_prefix(start);
    if (body[0] == '@') {
        // One '@' is taken off; a second one stays part of the word.
        line.silent = true;
        body.remove_prefix(1);
        start = body.find_first_not_of(' ');
        if (start == std::string_view::npos) return std::nullopt;
        body.remove_prefix(start);
    }
    size_t wordEnd = body.find(' ');
    std::string_view word = body.substr(0, wordEnd);
    std::string argument = argumentAfter(body, wordEnd);

    if (sameWord(word, "REM")) return std::nullopt;
    if (sameWord(word, "ECHO")) {
        // The trimmed view serves only to recognise ON and OFF. "ECHO  off " is a switch, while
        // "ECHO  hello " keeps its outer blanks when printed.
        std::string_view rest = argument;
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
        if (sameWord(rest, "ON") || sameWord(rest, "OFF")) {
            line.kind = LineKind::EchoSwitch;
            line.echoOn = sameWord(rest, "ON");
        } else {
            line.kind = LineKind::EchoText;
            line.argument = argument;
        }
        return std::nullopt;
    }
    if (sameWord(word, "CHDIR") || sameWord(word, "CD")) {
        line.kind = LineKind::ChangeDir;
        line.argument = argument;
        return std::nullopt;
    }
    if (sameWord(word, "ERASE") || sameWord(word, "DEL")) {
        line.kind = LineKind::Erase;
        line.argument = argument;
        return std::nullopt;
    }
    // Exactly two characters make a drive line: "c:" gives drive 'C', while "C:\X.EXE" falls
    // through to a program line.
    if (word.size() == 2 && word[1] == ':') {
        if (!isLetter(word[0])) return "malformed drive line: a drive is a letter and a colon";
        if (!isBlank(argument)) return "malformed drive line: text after the drive letter";
        line.kind = LineKind::Drive;
        line.drive = upper(word[0]);
        return std::nullopt;
    }
    if (word.size() == 1 && word[0] == ':') return "malformed drive line: no drive letter";
    line.kind = LineKind::Program;
    // The command starts at the first word, past any '@' and leading blanks, which locateProgram
    // relies on when it cuts at blanks.
    line.command = std::string(body);
    return std::nullopt;
}

}  // namespace

ParsedScript parseScript(std::string_view text) {
    ParsedScript script;
    int number = 0;
    while (!text.empty()) {
        size_t end = text.find_first_of("\r\n");
        std::string_view raw = text.substr(0, end);
        ScriptLine line;
        // Rejected and blank lines are counted as well, so the number matches the line in the
        // file.
        line.number = ++number;
        line.text = std::string(raw);
        if (end == std::string_view::npos) {
            text = {};
            // A tail of blanks is let through to classify and becomes a Skip line; any other tail
            // ends the parse with an error.
            if (!isBlank(raw)) {
                script.errors.push_back({line.number, line.text,
                                         "the last line has no line end, so the script may have been cut "
                                         "short; end it with a line end to run it"});
                break;
            }
        } else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
            script.lineEnds |= kCrLf;
            text.remove_prefix(end + 2);
        } else {
            script.lineEnds |= text[end] == '\r' ? kCr : kLf;
            text.remove_prefix(end + 1);
        }
        if (auto error = classify(line)) {
            script.errors.push_back({line.number, line.text, *error});
            // Parsing goes on after a bad line, so one pass reports as many errors as it can find.
            continue;
        }
        script.lines.push_back(std::move(line));
    }
    return script;
}

std::string lineEndNames(unsigned lineEnds) {
    const struct {
        unsigned bit;
        const char* name;
    } names[] = {{kCrLf, "CR LF"}, {kLf, "LF"}, {kCr, "CR"}};
    std::vector<const char*> found;
    for (const auto& n : names)
        if (lineEnds & n.bit) found.push_back(n.name);
    std::string text;
    for (size_t i = 0; i < found.size(); ++i) {
        // Only the last name is joined with "and": all three bits give "CR LF, LF and CR".
        if (i > 0) text += i + 1 == found.size() ? " and " : ", ";
        text += found[i];
    }
    return text;
}

}  // namespace runner
