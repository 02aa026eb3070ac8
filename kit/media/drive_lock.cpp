// The image lock and the short wait for a busy drive.
#include "kit/media/drive_lock.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kit/common/files.h"
#include "kit/media/holder_lock.h"
#include "kit/media/open_file_id.h"

namespace kit::media {

// The attempt comes before the look at the clock, so a waitMs of 0 still gets one try. The last
// try can fall up to a sleep late: with 120, tries come at about 0, 50, 100 and 150 ms.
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
        // Only EWOULDBLOCK is worth another try; success and every other error end the polling at
        // once, and failure tells them apart below.
        return failure != EWOULDBLOCK;
    });
    if (failure == EWOULDBLOCK)
        return TapeResult::fail(TapeCondition::Busy, "drive busy: another kit program is using the tape");
    if (failure != 0)
        return TapeResult::fail(TapeCondition::IoError, std::string("cannot lock the tape: ") + std::strerror(failure));
    return {};
}

TapeResult lockImageFile(FileImageStore& store, const std::string& path, int waitMs,
                         std::vector<std::string>& notices) {
    // Both locks share one waitMs: if the drive lock took 1500 of 2000 ms, the holder lock gets
    // 500.
    auto began = std::chrono::steady_clock::now();
    if (TapeResult r = lockImage(store, waitMs); !r.ok()) return r;
    long spent = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count());
    // Named as a program on another host names it, from what this host
    // says the open image is; beside its real path.
    char* resolved = realpath(path.c_str(), nullptr);
    // Without a resolved path, the path as given serves.
    std::string real = resolved ? resolved : path;
    std::free(resolved);
    std::optional<OpenFileId> id = openFileId(localFiles(), "self", store.fd());
    std::string lockPath = id ? lockFileIn(parentDirectory(real), *id) : real + ".lock";
    // These stay 0 when the start cannot be read; a holder's liveness is then judged by its host
    // and process number alone.
    long self = 0;
    uint64_t start = 0;
    processStart(localFiles(), "self", self, start);
    HolderLock holders;
    LockRefusal refusal = LockRefusal::None;
    TapeResult r =
        HolderLock::acquire(localFiles(), lockPath, path, newHolder(self, start),
                            waitMs > spent ? static_cast<int>(waitMs - spent) : 0, holders, notices, refusal);
    // Tested before r, which is a failure here too; the drive lock stays held.
    if (refusal == LockRefusal::CannotCreate) return {};
    if (!r.ok()) return r;
    store.keepHolders(std::move(holders));
    return {};
}

}  // namespace kit::media
