// Formatting the runner's reports.
#include "messages.h"

#include <cstdio>

namespace runner {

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
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string reasonText(APIRET rc) {
    switch (rc) {
    case ERROR_FILE_NOT_FOUND: return "file not found";
    case ERROR_PATH_NOT_FOUND: return "path not found";
    case ERROR_ACCESS_DENIED: return "access denied or not executable";
    case ERROR_NOT_ENOUGH_MEMORY: return "not enough memory";
    case ERROR_INVALID_DRIVE: return "drive not mapped";
    case ERROR_INVALID_PARAMETER: return "argument list too long";
    case ERROR_BAD_EXE_FORMAT: return "not a program this system can run";
    case ERROR_FILENAME_EXCED_RANGE: return "name too long";
    default: return "error " + std::to_string(rc);
    }
}

std::string lineMessage(const std::string& scriptName, int number, const std::string& text,
                        const std::string& message) {
    // The line as written, but no control byte reaches the terminal.
    std::string shown;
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
