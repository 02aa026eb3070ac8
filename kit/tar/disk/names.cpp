// Splitting, joining, resolving through the drive model, and matching.
#include "kit/tar/disk/names.h"

#include <algorithm>
#include <cstdio>

#include "platform/drive_model.h"

namespace kit::tar {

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
    if (word.empty() || word[0] != '/') {
        int drive = word.size() >= 2 && word[1] == ':' ? (word[0] | 0x20) - 'a' + 1 : model.defaultDrive();
        root = model.root(drive);
    }
    std::string rest = out.host;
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
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

void appendPrintable(std::string& out, std::string_view name) {
    // Below 0x20, DEL, and the C1 controls U+0080 to U+009F in their UTF-8
    // form (C2 80 to C2 9F), which a terminal takes as escapes too.
    auto plain = [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f && c != '\xc2'; };
    if (std::all_of(name.begin(), name.end(), plain)) {
        out.append(name);
        return;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        unsigned char u = static_cast<unsigned char>(c);
        bool c1 = u == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xa0 &&
                  static_cast<unsigned char>(name[i + 1]) >= 0x80;
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7f || c1) {
            char code[16];
            if (c1)
                std::snprintf(code, sizeof code, "\\%03o\\%03o", u, static_cast<unsigned char>(name[++i]));
            else
                std::snprintf(code, sizeof code, "\\%03o", u);
            out += code;
        } else {
            out += c;
        }
    }
}

std::string printable(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    appendPrintable(out, name);
    return out;
}

}  // namespace kit::tar
