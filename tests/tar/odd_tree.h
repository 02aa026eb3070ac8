// The tree of odd names most archiver tests stand on.
#pragma once

#include <string>

namespace tartest {

// Makes below dir: names with blanks and UTF-8, a path over 100 bytes and
// one over 255, a symbolic link (and a dangling one), two hard links, an
// empty directory, a FIFO, a sparse file, a file with an extended
// attribute, and a dot file.
void makeOddTree(const std::string& dir);

// The long names makeOddTree makes, relative to dir.
std::string longPath();
std::string veryLongPath();

}  // namespace tartest
