// The two renderings of outside text.
#include "kit/common/printable.h"

#include <algorithm>
#include <cstdio>

namespace kit {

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

std::string printableAscii(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace kit
