// Terminfo look-ups through the ncurses tinfo library.
#include "terminfo.h"

#include <curses.h>
#include <term.h>

namespace platform {

namespace {

// Drops the delays that terminfo writes as $<5>, $<2*> or $<20/> (what
// tputs would wait or send as padding): no terminal of today needs them,
// and written out they would show as text.
std::string withoutPadding(const char* value) {
    std::string out;
    for (const char* p = value; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* q = p + 2;
            while ((*q >= '0' && *q <= '9') || *q == '.' || *q == '*' || *q == '/') ++q;
            if (*q == '>' && q > p + 2) {
                p = q;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

}  // namespace

bool loadTerminfo(int fd, std::string& error) {
    int status = 0;
    if (setupterm(nullptr, fd, &status) == OK) return true;
    error = status == 0 ? "the terminal type is not known to terminfo (check TERM)" : "no terminfo database was found";
    return false;
}

std::string terminfoString(const char* name) {
    char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    return withoutPadding(value);
}

std::string terminfoFormat(const std::string& format, int first, int second) {
    const char* value = tiparm(format.c_str(), first, second);
    return value ? withoutPadding(value) : "";
}

}  // namespace platform
