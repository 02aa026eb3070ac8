#include "kit/media/image_tape.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kit/common/fd.h"
#include "kit/common/files.h"
#include "kit/media/drive_lock.h"

namespace kit::media {

std::optional<TapeIndex> loadIndex(const std::string& path, const ImageIdentity& image) {
    std::string text, why;
    TapeIndex index;
    ImageIdentity savedFor;
    if (readWholeFile(path, text) != 0 || !parseIndex(text, index, savedFor, why) || !(savedFor == image))
        return std::nullopt;
    return index;
}

namespace {

// The state directory is made for this user alone.
TapeResult saveBeside(const StateFiles& files, const std::string& path, const std::string& text) {
    if (int e = makeDirectories(files.directory, 0700); e != 0) return ioFail("cannot create " + files.directory, e);
    if (int e = replaceFile(path, text); e != 0) return ioFail("cannot save " + path, e);
    return {};
}

}  // namespace

namespace {

// What the tape's close keeps beside the image: the index (when it
// changed), then the state, with nothing written between, so the image is
// identified once for both (on a remote image, a round trip to the host).
// Where the image cannot be written, a state that cannot be saved is said
// once, as a note of the close.
class StateKeeper {
public:
    StateKeeper(ImageStore& image, const ImageTapeSetup& setup)
        : image_(image),
          files_(setup.files),
          loaded_(setup.loaded),
          opened_(setup.opened),
          writable_(setup.imageWritable) {}

    TapeResult keepState(const DriveState& state) {
        std::optional<ImageIdentity> known = std::exchange(identified_, std::nullopt);
        ImageIdentity now;
        if (known)
            now = *known;
        else if (int e = image_.identify(now); e != 0)
            return ioFail("cannot examine the tape image", e);
        // Nothing changed: the saved state still holds.
        if (loaded_.trusted && state == loaded_.state && now == opened_) return {};
        return keptOrSaid(saveBeside(files_, files_.state, formatState(state, now)));
    }

    TapeResult keepIndex(const TapeIndex& index) {
        ImageIdentity now;
        if (int e = image_.identify(now); e != 0) return ioFail("cannot examine the tape image", e);
        identified_ = now;
        return keptOrSaid(saveBeside(files_, files_.index, formatIndex(index, now)));
    }

private:
    TapeResult keptOrSaid(TapeResult r) {
        if (r.ok() || writable_) return r;
        TapeResult said;
        if (!std::exchange(unsaved_, true))
            said.note = "the drive state cannot be kept (" + r.detail +
                        "): the next program finds the tape where the last state kept left it";
        return said;
    }

    ImageStore& image_;
    const StateFiles files_;
    const LoadedState loaded_;
    const ImageIdentity opened_;
    const bool writable_;
    std::optional<ImageIdentity> identified_;  // by keepIndex(), for the state that follows
    bool unsaved_ = false;
};

// What the user should know of where the tape stands.
void sayWhereItStands(VirtualTape& tape, const LoadedState& loaded, std::vector<std::string>& notices) {
    std::string why;
    if (loaded.trusted && !tape.positionValid(why)) {
        // The state is this image's, yet its position is none of the image
        // as it now reads (beyond damage, say): the tape stands somewhere
        // nobody can name, and the beginning of tape would be a guess that
        // a write there turns into the loss of the whole tape.
        tape.forgetPosition();
        notices.push_back(why);
        notices.push_back("the position is not known: rewind first (REW), or go to the end of data (END)");
    } else if (!loaded.notice.empty()) {
        notices.push_back(loaded.notice);
        notices.push_back("assuming the tape is loaded at the beginning of tape");
    }
    if (std::optional<uint64_t> at = tape.cutRecord())
        notices.push_back(
            "a record cut short by the end of the tape image (a write that was stopped) was "
            "found at byte " +
            std::to_string(*at) + ": the data ends before it, and the next write overwrites it");
}

}  // namespace

std::unique_ptr<VirtualTape> makeImageTape(std::unique_ptr<ImageStore> store, ImageTapeSetup setup,
                                           std::vector<std::string>& notices) {
    auto keeper = std::make_shared<StateKeeper>(*store, setup);
    auto tape = std::make_unique<VirtualTape>(
        std::move(store), setup.loaded.state, setup.shown, setup.capacity,
        [keeper](const DriveState& state) { return keeper->keepState(state); }, std::move(setup.index),
        [keeper](const TapeIndex& index) { return keeper->keepIndex(index); });
    if (setup.access == TapeAccess::Read) tape->refuseWrites("the tape was opened for reading only");
    sayWhereItStands(*tape, setup.loaded, notices);
    return tape;
}

TapeResult openImageTape(const TapeEnvironment& env, const std::string& path, TapeAccess access, OpenedTape& out) {
    std::optional<uint64_t> capacity;
    if (!parseCapacity(env.capacityText, capacity))
        return TapeResult::fail(TapeCondition::Invalid, "KOVRANEX_TAPE_CAPACITY must be a positive number of bytes");
    if (env.tape.empty()) {
        if (int e = makeDirectories(parentDirectory(path), 0755); e != 0)
            return ioFail("cannot create " + parentDirectory(path), e);
    }
    const std::string notImage = path + " is neither a tape image file nor a tape device";
    bool created = false;
    if (Fd made(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666)); made.ok()) {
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
    if (TapeResult r = lockImageFile(*store, path, env.waitMs, out.notices); !r.ok()) return r;
    ImageIdentity opened;
    if (int e = store->refresh(); e != 0 || (e = store->identify(opened)) != 0)
        return ioFail("cannot examine the tape image " + path, e);

    struct stat st;
    bool manyNames = fstat(store->fd(), &st) == 0 && st.st_nlink > 1;
    const StateFiles files = stateFilesFor(path, env.stateDirectory(), opened, manyNames);
    LoadedState loaded;
    std::optional<TapeIndex> index;
    if (!created) {
        // A state kept in the other place counts only if it is this
        // image's, and only if it is the newer.
        loaded = loadState(files.state, opened);
        LoadedState former = loadState(files.formerState, opened);
        if (former.trusted && (!loaded.trusted || former.savedAt > loaded.savedAt)) loaded = former;
        index = loadIndex(files.index, opened);
        if (!index) index = loadIndex(files.formerIndex, opened);
        if (!loaded.trusted && loaded.notice.empty() && manyNames && opened.size > 0)
            loaded.notice = "no drive state was kept for this image under this name (it has other names)";
    }

    ImageTapeSetup setup{path, files, loaded, opened, std::move(index), capacity, access};
    // Opened for reading, the store does not say whether the image could
    // have been written.
    setup.imageWritable = store->writable() || (access == TapeAccess::Read && ::access(path.c_str(), W_OK) == 0);
    out.medium = makeImageTape(std::move(store), std::move(setup), out.notices);
    return {};
}

}  // namespace kit::media
