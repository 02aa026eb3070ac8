// What TAR.EXE says of an archive in a pax global header's comment record
// (the one record every tar passes over without a word): that it wrote
// it, and the host directory the relative names of the members after it
// lie below, the root of their drive; written at the archive's start and
// again wherever that root changes.
#pragma once

#include <string>
#include <string_view>

namespace kit::tar {

struct ArchiveOrigin {
    bool ours = false;
    std::string root;  // empty: none recorded (the names are absolute)
};

// "KOVRANEX-ARCHIVE 1 root=/home/me", without the root for absolute names.
std::string originComment(const std::string& root);
// False when the comment is none of ours.
bool parseOriginComment(std::string_view comment, ArchiveOrigin& out);

}  // namespace kit::tar
