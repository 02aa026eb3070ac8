// Which file a process on the image's host holds open, as that host's
// kernel tells it through /proc: the device and inode behind one of its
// descriptors (fdinfo's "ino" and "mnt_id", the mount's device from
// mountinfo).  What a remote host says of a file through the tape
// protocol, which has no stat, and what this machine says of its own in
// the same words, so that both name one image alike whatever path led to
// it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/media/host_files.h"

namespace kit::media {

struct OpenFileId {
    std::string device;  // "MAJOR:MINOR", as mountinfo and /proc/locks give it
    uint64_t inode = 0;
    bool operator==(const OpenFileId&) const = default;
};

// Of descriptor fd of process pid (a number, or "self" for a local one).
// Empty where the host does not say: no /proc, or a kernel older than 5.14
// (fdinfo without "ino").
std::optional<OpenFileId> openFileId(HostFiles& files, const std::string& pid, int fd);

// Of the first of pid's descriptors below limit whose offset is at: a mark
// the caller set on a file the process holds, whose descriptor number it
// does not know.
std::optional<OpenFileId> openFileIdAt(HostFiles& files, const std::string& pid, uint64_t at, int limit);

// The lock file of the image with that identity, in dir (the directory of
// the image): the same for every name the image has there, a symbolic link
// beside it or a hard link.
std::string lockFileIn(const std::string& dir, const OpenFileId& id);

}  // namespace kit::media
