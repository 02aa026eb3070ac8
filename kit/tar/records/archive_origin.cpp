// The origin comment.
#include "kit/tar/records/archive_origin.h"

namespace kit::tar {

namespace {

// Builds the comment that marks an archive as the kit's own and reads it back, the root being an
// optional tail.
constexpr std::string_view kMark = "KOVRANEX-ARCHIVE 1";
constexpr std::string_view kRoot = " root=";

}  // namespace

std::string originComment(const std::string& root) {
    std::string text(kMark);
    if (!root.empty()) text += std::string(kRoot) + root;
    return text;
}

bool parseOriginComment(std::string_view comment, ArchiveOrigin& out) {
    if (comment.substr(0, kMark.size()) != kMark) return false;
    std::string_view rest = comment.substr(kMark.size());
    // What follows the mark must be the root; a longer word that merely begins like the mark is
    // refused.
    if (!rest.empty() && rest.substr(0, kRoot.size()) != kRoot) return false;
    out.ours = true;
    out.root = rest.empty() ? std::string() : std::string(rest.substr(kRoot.size()));
    return true;
}

}  // namespace kit::tar
