// Terminfo look-ups through the ncurses tinfo library.
#include "terminfo.h"

#include <curses.h>
#include <term.h>

namespace platform {

bool loadTerminfo(int fd, std::string& error) {
    int status = 0;
    if (setupterm(nullptr, fd, &status) == OK) return true;
    error = status == 0 ? "the terminal type is not known to terminfo (check TERM)"
                        : "no terminfo database was found";
    return false;
}

std::string terminfoString(const char* name) {
    char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    return value;
}

std::string terminfoFormat(const std::string& format, int first, int second) {
    const char* value = tiparm(format.c_str(), first, second);
    return value ? value : "";
}

}  // namespace platform
