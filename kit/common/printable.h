// Text from outside (names, a library's or a server's messages) as it can
// be shown on one line without steering a terminal.
#pragma once

#include <string>
#include <string_view>

namespace kit {

// The name as it can be shown on one line and cannot steer a terminal:
// control characters (C0, DEL, and C1 in UTF-8) as backslash escapes (\n,
// \t, \ooo).  A '\' stays as it is, for the drive paths of the menus'
// world.  Every line TAR.EXE prints goes through it.
std::string printable(std::string_view name);
void appendPrintable(std::string& out, std::string_view name);

// Text that should be plain ASCII (a tape server's words): every byte
// outside the printable ASCII range as \xHH.
std::string printableAscii(std::string_view text);

}  // namespace kit
