// Opening the virtual tape (blank image on first use, lock, saved drive
// state and index) or the st drive that TAPE names.
#include "kit/opener/tape_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "kit/media/image_store.h"
#include "kit/media/image_tape.h"
#include "kit/remote/remote_tape.h"
#include "kit/media/st_drive.h"
#include "kit/media/tape_state.h"

namespace kit::media {

namespace {

// Turns the name in a TapeEnvironment into an open medium. openTape tries a remote name first,
// then a character device, and takes anything else as an image file. For an image the order
// matters: the file is made if absent, opened, locked, and only then identified, because the saved
// drive state and index are matched against that identity. The medium receives the store and all
// that was loaded, and notices gather what the user should be told.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // "tape.tap" gives ".", "/tape.tap" gives "/" and "/a/tape.tap" gives "/a".
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

TapeResult openImage(const TapeEnvironment& env, const std::string& path, TapeAccess access, OpenedTape& out) {
    std::optional<uint64_t> capacity;
    if (!parseCapacity(env.capacityText, capacity))
        return TapeResult::fail(TapeCondition::Invalid, "KOVRANEX_TAPE_CAPACITY must be a positive number of bytes");
    // Directories are made only for the default place; a path given in TAPE must already have its
    // own.
    if (env.tape.empty()) {
        if (int e = makeDirectories(parentOf(path), 0755); e != 0) return ioFail("cannot create " + parentOf(path), e);
    }
    const std::string notImage = path + " is neither a tape image file nor a tape device";
    bool created = false;
    // O_EXCL makes the call succeed only if it made the file itself, so created is never true for
    // an image that was there before. EEXIST is the usual case and goes on to the open below.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        created = true;
        out.notices.push_back("created a blank tape image " + path);
    } else if (errno != EEXIST) {
        return ioFail("cannot create the tape image " + path, errno);
    }
    std::unique_ptr<FileImageStore> store;
    if (int e = FileImageStore::open(path, access == TapeAccess::Read, store); e == EINVAL || e == EISDIR)
        return TapeResult::fail(TapeCondition::Invalid, notImage);
    else if (e != 0)
        return ioFail("cannot open the tape image " + path, e);
    // Locked before the identity is taken: another program may have changed the image while this
    // one waited.
    if (TapeResult r = lockImage(*store, env.waitMs); !r.ok()) return r;
    ImageIdentity opened;
    if (int e = store->refresh(); e != 0 || (e = store->identify(opened)) != 0)
        return ioFail("cannot examine the tape image " + path, e);

    struct stat st;
    // More than one hard link means that the same image can be reached under other paths; a failed
    // fstat counts as one name.
    bool manyNames = fstat(store->fd(), &st) == 0 && st.st_nlink > 1;
    const StateFiles files = stateFilesFor(path, env.stateDirectory(), opened, manyNames);
    LoadedState loaded;
    std::optional<TapeIndex> index;
    // A file made just now has no past, so whatever is kept under its path is not even looked at.
    if (!created) {
        // A state kept in the other place counts only if it is this
        // image's, and only if it is the newer.
        loaded = loadState(files.state, opened);
        LoadedState former = loadState(files.formerState, opened);
        // With both trusted, saved at 200 beats saved at 100, and a tie keeps the usual place.
        if (former.trusted && (!loaded.trusted || former.savedAt > loaded.savedAt)) loaded = former;
        index = loadIndex(files.index, opened);
        if (!index) index = loadIndex(files.formerIndex, opened);
        // Said only where loading gave no notice of its own and the image holds something; an
        // empty image has no state to miss.
        if (!loaded.trusted && loaded.notice.empty() && manyNames && opened.size > 0)
            loaded.notice = "no drive state was kept for this image under this name (it has other names)";
    }

    ImageTapeSetup setup{path, files, loaded, opened, std::move(index), capacity, access};
    out.medium = makeImageTape(std::move(store), std::move(setup), out.notices);
    return {};
}

}  // namespace

TapeEnvironment TapeEnvironment::fromProcess() {
    TapeEnvironment e;
    e.tape = env("TAPE");
    e.dataHome = env("XDG_DATA_HOME");
    e.stateHome = env("XDG_STATE_HOME");
    e.home = env("HOME");
    e.capacityText = env("KOVRANEX_TAPE_CAPACITY");
    std::string wait = env("KOVRANEX_TAPE_WAIT_MS");
    // Unset or empty leaves waitMs at kDefaultDriveWaitMs.
    if (!wait.empty()) e.waitMs = std::atoi(wait.c_str());
    return e;
}

std::string TapeEnvironment::devicePath() const {
    if (!tape.empty()) return tape;
    std::string base = !dataHome.empty() ? dataHome : home + "/.local/share";
    return base + "/kovranex/tape.tap";
}

std::string TapeEnvironment::stateDirectory() const {
    return !stateHome.empty() ? stateHome : home + "/.local/state";
}

TapeResult openTape(const TapeEnvironment& env, TapeAccess access, OpenedTape& out) {
    std::string path = env.devicePath();
    // [user@]host:path: a drive or an image on another host.
    if (remote::parseRemoteName(path)) return remote::openRemoteTape(env, access, out);
    struct stat st;
    // stat follows symbolic links, so a link to a device counts as the device. A path that does
    // not exist fails here and goes to openImage, which creates it.
    if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        std::unique_ptr<StDrive> drive;
        if (TapeResult r = StDrive::open(linuxMtio(), path, access, env.waitMs, drive); !r.ok()) return r;
        out.medium = std::move(drive);
        return {};
    }
    return openImage(env, path, access, out);
}

}  // namespace kit::media
