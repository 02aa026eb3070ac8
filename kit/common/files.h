// Small file helpers every part of the kit uses: a file read whole, a file
// replaced atomically, directories made, the directory a path is in.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/common/fd.h"

namespace kit {

// Replaces path with text: a file of path's directory, written and synced
// while it has no name (O_TMPFILE; where the file system has none, under a
// name mkstemp makes), then named beside path and renamed over it at once.
// A name another user planted is never written through, and nothing is
// left behind on failure; a name left by a program killed in that one
// moment is removed by the next replacement.  0 or errno.
int replaceFile(const std::string& path, const std::string& text);
// path opened with flags (and a mode of 0666 for O_CREAT) without
// blocking and without following a link: only a regular file, never a
// name planted to lead elsewhere (a FIFO would block, a device never end;
// EINVAL).  st: its status.  0 or errno.
int openRegularFile(const std::string& path, int flags, Fd& fd, struct stat* st = nullptr);
// fd's bytes from offset from to its end into text; EFBIG once there are
// more than limit.  0 or errno.
int readToEnd(int fd, off_t from, std::string& text, size_t limit = SIZE_MAX);
// The whole regular file into text (a symlink or anything else is
// refused): 0, or errno (ENOENT when there is none).
int readWholeFile(const std::string& path, std::string& text);
// Every missing directory of dir, made with mode; 0 or an errno.
int makeDirectories(const std::string& dir, mode_t mode);
// The directory path names its file in: "." for a bare name, "/" for a
// name at the root.
std::string parentDirectory(const std::string& path);
// All of text to fd, through short writes and interrupts; 0 or errno.
int writeAll(int fd, std::string_view text);

}  // namespace kit
