// The image lock and the short wait for a busy drive.
#include "kit/media/drive_lock.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace kit::media {

bool pollFor(int waitMs, const std::function<bool()>& attempt) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (attempt()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TapeResult lockImage(ImageStore& store, int waitMs) {
    int failure = 0;
    pollFor(waitMs, [&] {
        failure = store.tryLock();
        return failure != EWOULDBLOCK;
    });
    if (failure == EWOULDBLOCK)
        return TapeResult::fail(TapeCondition::Busy, "drive busy: another kit program is using the tape");
    if (failure != 0)
        return TapeResult::fail(TapeCondition::IoError, std::string("cannot lock the tape: ") + std::strerror(failure));
    return {};
}

}  // namespace kit::media
