// Opening the virtual tape (lock, blank image on first use, saved drive
// state) or the st drive that TAPE names.
#include "tape_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "image_store.h"
#include "st_drive.h"
#include "tape_state.h"
#include "virtual_tape.h"

namespace kit {

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

TapeResult ioFail(const std::string& what, int e) {
    return TapeResult::fail(TapeCondition::IoError, what + ": " + std::strerror(e));
}

int makeDirectories(const std::string& dir) {
    for (size_t at = 1; at <= dir.size(); ++at) {
        if (at < dir.size() && dir[at] != '/') continue;
        std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool parseCapacity(const std::string& text, std::optional<uint64_t>& out) {
    if (text.empty()) return true;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || text[0] == '-' || value == 0) return false;
    out = value;
    return true;
}

TapeResult openImage(const TapeEnvironment& env, const std::string& path, OpenedTape& out) {
    std::optional<uint64_t> capacity;
    if (!parseCapacity(env.capacityText, capacity))
        return TapeResult::fail(TapeCondition::Invalid, "KOVRANEX_TAPE_CAPACITY must be a positive number of bytes");
    if (env.tape.empty()) {
        if (int e = makeDirectories(parentOf(path)); e != 0) return ioFail("cannot create " + parentOf(path), e);
    }
    if (TapeResult r = DriveLock::acquire(path + ".lock", env.waitMs, out.lock); !r.ok()) return r;

    bool created = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::close(fd);
        created = true;
        out.notices.push_back("created a blank tape image " + path);
    } else if (errno != EEXIST) {
        return ioFail("cannot create the tape image " + path, errno);
    }
    std::unique_ptr<FileImageStore> store;
    if (int e = FileImageStore::open(path, store); e == EINVAL)
        return TapeResult::fail(TapeCondition::Invalid, path + " is neither a tape image file nor a tape device");
    else if (e != 0)
        return ioFail("cannot open the tape image " + path, e);
    struct stat st;
    if (fstat(store->fd(), &st) != 0) return ioFail("cannot examine the tape image " + path, errno);

    std::string statePath = path + ".state";
    LoadedState loaded;
    if (!created) loaded = loadState(statePath, identityOf(st));
    if (!loaded.notice.empty()) {
        out.notices.push_back(loaded.notice);
        out.notices.push_back("assuming the tape is loaded at the beginning of tape");
    }

    int imageFd = store->fd();
    auto persist = [statePath, imageFd, loaded, opened = identityOf(st)](const DriveState& state) {
        struct stat now;
        if (fstat(imageFd, &now) != 0) return ioFail("cannot examine the tape image", errno);
        // Nothing changed: the saved state still holds (and a read-only
        // place need not be written).
        if (loaded.trusted && state == loaded.state && identityOf(now) == opened) return TapeResult{};
        if (int e = saveState(statePath, state, identityOf(now)); e != 0)
            return ioFail("cannot save the drive state " + statePath, e);
        return TapeResult{};
    };
    out.medium = std::make_unique<VirtualTape>(std::move(store), loaded.state, path, capacity, persist);
    return {};
}

}  // namespace

TapeEnvironment TapeEnvironment::fromProcess() {
    TapeEnvironment e;
    e.tape = env("TAPE");
    e.dataHome = env("XDG_DATA_HOME");
    e.home = env("HOME");
    e.capacityText = env("KOVRANEX_TAPE_CAPACITY");
    std::string wait = env("KOVRANEX_TAPE_WAIT_MS");
    if (!wait.empty()) e.waitMs = std::atoi(wait.c_str());
    return e;
}

std::string TapeEnvironment::devicePath() const {
    if (!tape.empty()) return tape;
    std::string base = !dataHome.empty() ? dataHome : home + "/.local/share";
    return base + "/kovranex/tape.tap";
}

TapeResult openTape(const TapeEnvironment& env, TapeAccess, OpenedTape& out) {
    std::string path = env.devicePath();
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        std::unique_ptr<StDrive> drive;
        if (TapeResult r = StDrive::open(linuxMtio(), path, env.waitMs, drive); !r.ok()) return r;
        out.medium = std::move(drive);
        return {};
    }
    return openImage(env, path, out);
}

}  // namespace kit
