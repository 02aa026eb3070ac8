// The terminal's capabilities from the terminfo database, kept apart so the
// database's macros stay out of the rest of the code.
#pragma once

#include <string>

namespace platform {

// Reads the entry for $TERM.  Returns false with a reason when there is none.
bool loadTerminfo(int fd, std::string& error);
// The string capability of that name; empty when the terminal has none.
std::string terminfoString(const char* name);
// A parameterised capability (cup) filled with two numbers.
std::string terminfoFormat(const std::string& format, int first, int second);

}  // namespace platform
