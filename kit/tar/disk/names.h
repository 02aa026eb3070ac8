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
    std::string root;         // the host directory underRoot is relative to
    bool namesDrive = false;  // a drive letter or a host path says which root that is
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

}  // namespace kit::tar
