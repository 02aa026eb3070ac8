// Splitting, joining, resolving through the drive model, and matching.
#include "kit/tar/disk/names.h"

#include <algorithm>
#include <cstdio>

#include "platform/drive_model.h"

namespace kit::tar {

// Turns name text into parts and back, places operands on a drive and matches wildcards. splitName
// drops empty and "." parts but keeps "..", leaving callers to judge it; joinName puts the
// remaining parts together again. resolveOperand has the drive model translate a word to a host
// path, then takes the drive's root off its front.
void splitName(std::string_view name, SplitName& out) {
    out.absolute = !name.empty() && name[0] == '/';
    size_t count = 0;
    size_t at = 0;
    while (at <= name.size()) {
        size_t end = name.find('/', at);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(at, end - at);
        if (!part.empty() && part != ".") {
            if (count < out.parts.size())
                out.parts[count].assign(part);
            else
                out.parts.emplace_back(part);
            ++count;
        }
        at = end + 1;
    }
    // out may have held a longer name before, and its leftover parts are cut off here.
    out.parts.resize(count);
}

SplitName splitName(std::string_view name) {
    SplitName out;
    splitName(name, out);
    return out;
}

std::string joinName(const SplitName& name) {
    std::string text = name.absolute ? "/" : "";
    for (size_t i = 0; i < name.parts.size(); ++i) {
        if (i) text += '/';
        text += name.parts[i];
    }
    return text;
}

bool resolveOperand(const std::string& word, Operand& out, std::string& why) {
    platform::DriveModel& model = platform::drives();
    if (model.translate(word, out.host) != 0) {
        why = word.size() >= 2 && word[1] == ':' ? std::string("drive ") + word.substr(0, 2) + " is not mapped"
                                                 : "no drive holds it";
        return false;
    }
    std::string root = "/";
    bool letter = word.size() >= 2 && word[1] == ':';
    if (word.empty() || word[0] != '/') {
        // The OR with 0x20 lowers the letter, so C and c both give drive 3.
        int drive = letter ? (word[0] | 0x20) - 'a' + 1 : model.defaultDrive();
        root = model.root(drive);
    }
    out.root = root;
    out.namesDrive = letter || (!word.empty() && word[0] == '/');
    std::string rest = out.host;
    // With root /home/u and host /home/u/work/a this leaves /work/a, and the loop below makes it
    // work/a.
    if (root != "/" && rest.compare(0, root.size(), root) == 0) rest = rest.substr(root.size());
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    out.underRoot = rest;
    return true;
}

bool hasWildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool wildMatch(std::string_view pattern, std::string_view text, bool dotsToo) {
    if (pattern == "*.*") pattern = "*";
    if (!dotsToo && !text.empty() && text[0] == '.' && (pattern.empty() || pattern[0] != '.')) return false;
    // Greedy match with one backtrack point: the last '*' seen.
    size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // The last star takes in one more character and matching starts again just after it.
            // For a*bc on abbc, c fails against the second b, so the star takes the first b and bc
            // then fits the rest.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace kit::tar
