// The st system calls as the kernel offers them.
#include "kit/media/mtio_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kit::media {

namespace {

// Passes each drive call straight to the kernel and folds errno into the return value, so callers
// need not look at errno themselves. Open, read and write give their value or a negative errno;
// the other calls give 0 or a positive one. The object keeps no state and the caller owns every
// descriptor, so one shared instance is enough.
int result(int r) { return r == 0 ? 0 : errno; }

class LinuxMtio : public MtioSystem {
public:
    int open(const std::string& path, int flags) override {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        return fd >= 0 ? fd : -errno;
    }
    // Not retried on EINTR: Linux has released the descriptor by then, and its number may already
    // belong to another open.
    int close(int fd) override { return result(::close(fd)); }
    int flock(int fd, int operation) override { return result(::flock(fd, operation)); }
    int op(int fd, short operation, int count) override {
        struct mtop request {};
        request.mt_op = operation;
        request.mt_count = count;
        return result(ioctl(fd, MTIOCTOP, &request));
    }
    int getStatus(int fd, struct mtget& out) override { return result(ioctl(fd, MTIOCGET, &out)); }
    int getPosition(int fd, struct mtpos& out) override { return result(ioctl(fd, MTIOCPOS, &out)); }
    ssize_t read(int fd, void* buffer, size_t n) override {
        ssize_t r;
        do r = ::read(fd, buffer, n);
        while (r < 0 && errno == EINTR);
        return r >= 0 ? r : -errno;
    }
    ssize_t write(int fd, const void* data, size_t n) override {
        ssize_t r;
        do r = ::write(fd, data, n);
        while (r < 0 && errno == EINTR);
        return r >= 0 ? r : -errno;
    }
    int deviceNumber(const std::string& path, dev_t& out) override {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return errno;
        // Turns away a regular file or directory, whose st_rdev would name no drive.
        if (!S_ISCHR(st.st_mode)) return ENOTTY;
        out = st.st_rdev;
        return 0;
    }
};

}  // namespace

MtioSystem& linuxMtio() {
    static LinuxMtio system;
    return system;
}

}  // namespace kit::media
