// Names in the kit's own text files (the tape directory, the archive-bit
// record): between double quotes, with '"', '\' and control characters
// escaped, so that blanks and newlines survive, a person reads the line
// with less and a script can take it apart.
#pragma once

#include <string>
#include <string_view>

namespace kit::tar {

// "a b\n" as "\"a b\\n\"": \" \\ \n \t \r, other control characters as
// \ooo; every other byte as it is.
void appendQuoted(std::string& out, std::string_view text);

// The quoted text that begins at text[at] into out, at moved past its
// closing quote; false when there is none there or an escape is unknown.
bool readQuoted(std::string_view text, size_t& at, std::string& out);

}  // namespace kit::tar
