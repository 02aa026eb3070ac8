// Reading back the last argument block built in execArgs, for the tests of
// the operation menus.
#pragma once

#include <cstring>
#include <string>

#include "shell/emit.h"

// The block as "name|text", or a marker when it does not end in two NULs.
inline std::string lastBlock() {
    std::string name = execArgs;
    const char* text = execArgs + name.size() + 1;
    size_t length = strlen(text);
    if (text + length + 1 >= execArgs + sizeof execArgs || text[length + 1] != '\0') return "<block not closed>";
    return name + "|" + text;
}

// The last line of a script, its CR LF included.
inline std::string lastLine(const std::string& script) {
    if (script.size() < 2) return script;
    size_t start = script.rfind("\r\n", script.size() - 3);
    return start == std::string::npos ? script : script.substr(start + 2);
}
