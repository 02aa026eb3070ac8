// The files of the host a tape image lies on, as its lock reads and writes
// them: here for a local image, through the tape server for a remote one
// (kit/remote/rmt_host_files.h).  The lock's code is then one for both, so
// a local and a remote program meet in one lock.
#pragma once

#include <cstddef>
#include <string>

namespace kit::media {

class HostFiles {
public:
    virtual ~HostFiles() = default;
    // The whole of a file into text: 0, -errno, or -EFBIG when it holds
    // more than limit bytes.
    virtual int read(const std::string& path, std::string& text, size_t limit) = 0;
    // Adds text at the end of the file, made when it is missing: 0 or -errno.
    virtual int append(const std::string& path, const std::string& text) = 0;
    // Cuts the file to nothing: 0 or -errno.
    virtual int empty(const std::string& path) = 0;
    // Why the host cannot be reached any more (a lost session); empty
    // while it can.
    virtual std::string failure() const { return {}; }
    // What goes before a path of the host in messages: "backup:", or
    // nothing here.
    virtual std::string prefix() const { return {}; }
};

// This machine's files.  A symbolic link or anything but a regular file
// is refused (EINVAL, ELOOP), so no name planted can lead a write
// elsewhere.
HostFiles& localFiles();

}  // namespace kit::media
