// Quoting and unquoting names.
#include "kit/tar/files/quoted_text.h"

#include <cstring>

namespace kit::tar {

// Turns a name into one quoted token on a single line, and takes such a token apart again. Both
// directions copy runs of plain bytes whole and stop where an escape is needed. Writing appends to
// out, so a caller can build a line piece by piece, while reading clears out first and moves its
// position along the text.
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    size_t plain = 0;  // start of the run not yet appended
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        unsigned char u = static_cast<unsigned char>(c);
        if (c != '"' && c != '\\' && u >= 0x20 && u != 0x7f) continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            // Three digits even for small values, so that a digit following in the name is not
            // drawn into the escape: byte 0x1b (27) gives 0, 3, 3 and is written \033.
            out += '\\';
            out += static_cast<char>('0' + (u >> 6));
            out += static_cast<char>('0' + ((u >> 3) & 7));
            out += static_cast<char>('0' + (u & 7));
        }
    }
    out.append(text, plain, text.size() - plain);
    out += '"';
}

bool readQuoted(std::string_view text, size_t& at, std::string& out) {
    out.clear();
    if (at >= text.size() || text[at] != '"') return false;
    for (size_t i = at + 1; i < text.size();) {
        // The plain run up to the next quote, backslash or newline, at once.
        const char* begin = text.data() + i;
        size_t left = text.size() - i;
        const void* quote = std::memchr(begin, '"', left);
        size_t stop = quote ? static_cast<size_t>(static_cast<const char*>(quote) - text.data()) : text.size();
        // Each search ends at the nearest stop found so far, so the first of the three characters
        // wins.
        for (char special : {'\\', '\n'})
            if (const void* p = std::memchr(begin, special, stop - i))
                stop = static_cast<size_t>(static_cast<const char*>(p) - text.data());
        if (stop == text.size()) return false;
        out.append(text, i, stop - i);
        i = stop;
        char c = text[i];
        if (c == '"') {
            // at moves on success alone; after a false, out may hold part of the name.
            at = i + 1;
            return true;
        }
        if (c == '\n' || ++i >= text.size()) return false;
        switch (text[i]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        default: {
            if (i + 2 >= text.size()) return false;
            int value = 0;
            for (int k = 0; k < 3; ++k) {
                char d = text[i + static_cast<size_t>(k)];
                if (d < '0' || d > '7') return false;
                value = value * 8 + (d - '0');
            }
            // Three octal digits reach 0777, or 511, but a byte ends at 0377.
            if (value > 0xff) return false;
            out += static_cast<char>(value);
            i += 2;
        }
        }
        ++i;
    }
    return false;
}

}  // namespace kit::tar
