// The system calls a Linux st drive is driven through, behind an interface
// so that a test double can stand in for a drive that is not there.
#pragma once

#include <sys/mtio.h>
#include <sys/types.h>

#include <cerrno>
#include <string>

namespace kit::media {

class MtioSystem {
public:
    virtual ~MtioSystem() = default;
    // A descriptor, or -errno.
    virtual int open(const std::string& path, int flags) = 0;
    // Each returns 0 or errno; closing a drive after writing writes its
    // file mark and can fail.
    virtual int close(int fd) = 0;
    virtual int flock(int fd, int operation) = 0;
    virtual int op(int fd, short operation, int count) = 0;  // MTIOCTOP
    virtual int getStatus(int fd, struct mtget& out) = 0;    // MTIOCGET
    virtual int getPosition(int fd, struct mtpos& out) = 0;  // MTIOCPOS
    // The byte count, or -errno.
    virtual ssize_t read(int fd, void* buffer, size_t n) = 0;
    virtual ssize_t write(int fd, const void* data, size_t n) = 0;
    // The device number of the character device at path, to tell the
    // rewinding device from the non-rewinding one before opening it; 0 or
    // errno (ENOSYS: not known here, as for a drive on another host).
    virtual int deviceNumber(const std::string& path, dev_t& out) {
        (void)path;
        (void)out;
        return ENOSYS;
    }
};

// The real system calls.
MtioSystem& linuxMtio();

}  // namespace kit::media
