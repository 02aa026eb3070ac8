// A tree's metadata, entry by entry and aspect by aspect, for telling
// whether a restore gave back what was saved: type, mode, owner,
// modification time to the nanosecond, size, contents, whether holes are
// kept, link target, device numbers, every extended attribute, the ACLs
// and the hard-link groups.  Holes are never read.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tartest {

// Path (relative to the root, "." for the root) to aspect to value.
using Snapshot = std::map<std::string, std::map<std::string, std::string>>;

Snapshot snapshotTree(const std::string& root);

// The differences between two snapshots, one line each ("PATH: ASPECT
// a | b"), leaving out the aspects named (an aspect "xattr" stands for
// every "xattr.NAME"; "mtime.ns" is the fraction of the time, and a
// symbolic link's time is "link-mtime").
std::vector<std::string> snapshotDifferences(const Snapshot& want, const Snapshot& got,
                                             const std::set<std::string>& leftOut = {});

}  // namespace tartest
