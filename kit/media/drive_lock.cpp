// The drive lock and the short wait for a busy drive.
#include "drive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace kit {

bool pollFor(int waitMs, const std::function<bool()>& attempt) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (attempt()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

DriveLock::~DriveLock() {
    if (fd_ >= 0) ::close(fd_);
}

DriveLock& DriveLock::operator=(DriveLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

TapeResult DriveLock::acquire(const std::string& lockPath, int waitMs, DriveLock& out) {
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return TapeResult::fail(TapeCondition::IoError, "cannot open the drive lock " + lockPath + ": " + std::strerror(errno));
    int failure = 0;
    pollFor(waitMs, [&] {
        failure = flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        return failure != EWOULDBLOCK && failure != EINTR;
    });
    if (failure != 0) {
        ::close(fd);
        if (failure == EWOULDBLOCK || failure == EINTR)
            return TapeResult::fail(TapeCondition::Busy, "drive busy: another kit program is using the tape");
        return TapeResult::fail(TapeCondition::IoError, "cannot lock the drive: " + std::string(std::strerror(failure)));
    }
    out = DriveLock();
    out.fd_ = fd;
    return {};
}

}  // namespace kit
