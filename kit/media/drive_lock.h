// Keeping one kit program at a time on a drive: an exclusive flock held on
// a lock file, waited for briefly before the drive counts as busy.
#pragma once

#include <functional>
#include <string>

#include "tape_medium.h"

namespace kit {

// How long a kit program waits for a drive another one holds.
constexpr int kDefaultDriveWaitMs = 2000;

// Calls attempt until it returns true or waitMs have passed, polling a few
// times a second; returns the last answer.
bool pollFor(int waitMs, const std::function<bool()>& attempt);

class DriveLock {
public:
    DriveLock() = default;
    ~DriveLock();
    DriveLock(DriveLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    DriveLock& operator=(DriveLock&& other) noexcept;
    DriveLock(const DriveLock&) = delete;
    DriveLock& operator=(const DriveLock&) = delete;

    // Locks lockPath (created when missing); Busy when another process
    // still holds it after waitMs.
    static TapeResult acquire(const std::string& lockPath, int waitMs, DriveLock& out);
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace kit
