// Formatting the runner's reports.
#include "messages.h"

#include <cstdio>

namespace runner {

// Builds report texts in which control bytes appear as visible escapes, so a script's content
// cannot steer the terminal. Both functions read bytes as unsigned, which lets those above 0x7f
// pass unchanged and keeps UTF-8 names readable.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            // Room for a backslash, 'x', two digits and the final zero.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string lineMessage(const std::string& scriptName, int number, const std::string& text,
                        const std::string& message) {
    // The line as written, but no control byte reaches the terminal.
    std::string shown;
    // Unlike quoted, this leaves quotes and backslashes alone, and a tab shows as \x09.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return "kovranex-run: " + scriptName + ":" + std::to_string(number) + ": " + shown + ": " + message;
}

}  // namespace runner
