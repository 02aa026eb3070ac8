// Small file helpers every part of the kit uses: a file read whole, a file
// replaced atomically, directories made, the directory a path is in.
#pragma once

#include <sys/types.h>

#include <string>

namespace kit {

// Replaces path with text: a file of path's directory, written and synced
// while it has no name (O_TMPFILE; where the file system has none, under a
// name mkstemp makes), then named beside path and renamed over it at once.
// A name another user planted is never written through, and nothing is
// left behind on failure; a name left by a program killed in that one
// moment is removed by the next replacement.  0 or errno.
int replaceFile(const std::string& path, const std::string& text);
// The whole regular file into text (a symlink or anything else is
// refused): 0, or errno (ENOENT when there is none).
int readWholeFile(const std::string& path, std::string& text);
// Every missing directory of dir, made with mode; 0 or an errno.
int makeDirectories(const std::string& dir, mode_t mode);
// The directory path names its file in: "." for a bare name, "/" for a
// name at the root.
std::string parentDirectory(const std::string& path);
// All of text to fd, through short writes and interrupts; 0 or errno.
int writeAll(int fd, const std::string& text);

}  // namespace kit
