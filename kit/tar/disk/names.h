// Names as TAR.EXE sees them: split into parts, taken through the drive
// model from an operand, and matched against * and ? patterns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kit::tar {

// "/a/./b//c/" is absolute with the parts a, b, c; ".." is kept as a part.
struct SplitName {
    bool absolute = false;
    std::vector<std::string> parts;
};

SplitName splitName(std::string_view name);
// The same into out, reusing what it holds.
void splitName(std::string_view name, SplitName& out);
// The parts joined by '/', with a leading '/' when absolute.
std::string joinName(const SplitName& name);

// An operand (a file operand, a list line, a pattern) through the
// drive model: C:\a\b, \a (the default drive's root), a (its current
// directory) or the host path /a.  host is absolute; underRoot is the same
// place relative to the root of the drive holding it (of / for a host
// path), so C:\work\a is work/a when C: is the home directory.
struct Operand {
    std::string host;
    std::string underRoot;
};

// False with a reason when the operand names no drive.
bool resolveOperand(const std::string& word, Operand& out, std::string& why);

// True when the text has * or ? in it.
bool hasWildcards(std::string_view text);

// Matches text against a pattern of * (any run) and ? (any one character);
// every other character stands for itself.  A leading '.' of text is
// matched only by a '.' in the pattern unless dotsToo.  "*.*" matches
// every name, as it does in the menus' own world.
bool wildMatch(std::string_view pattern, std::string_view text, bool dotsToo);

// The name as it can be shown on one line and cannot steer a terminal:
// control characters (C0, DEL, and C1 in UTF-8) as backslash escapes (\n,
// \t, \ooo).  A '\' stays as it is, for the drive paths of the menus'
// world.  Every line TAR.EXE prints goes through it (Report).
std::string printable(std::string_view name);
void appendPrintable(std::string& out, std::string_view name);

}  // namespace kit::tar
