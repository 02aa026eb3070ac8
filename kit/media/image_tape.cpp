#include "kit/media/image_tape.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kit::media {

TapeResult ioFail(const std::string& what, int e) {
    return TapeResult::fail(TapeCondition::IoError, what + ": " + std::strerror(e));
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

int makeDirectories(const std::string& dir, mode_t mode) {
    for (size_t at = 1; at <= dir.size(); ++at) {
        if (at < dir.size() && dir[at] != '/') continue;
        std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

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

std::unique_ptr<VirtualTape> makeImageTape(std::unique_ptr<ImageStore> store, ImageTapeSetup setup,
                                           std::vector<std::string>& notices) {
    ImageStore* image = store.get();
    const StateFiles files = setup.files;
    const LoadedState loaded = setup.loaded;
    const ImageIdentity opened = setup.opened;
    // The tape's close keeps the index (when it changed), then the state,
    // with nothing written between: the image is identified once for both
    // (on a remote image, a round trip to the host), and the identity is
    // dropped with the state kept.
    auto identified = std::make_shared<std::optional<ImageIdentity>>();
    auto persist = [files, image, loaded, opened, identified](const DriveState& state) {
        std::optional<ImageIdentity> known = std::exchange(*identified, std::nullopt);
        ImageIdentity now;
        if (known)
            now = *known;
        else if (int e = image->identify(now); e != 0)
            return ioFail("cannot examine the tape image", e);
        // Nothing changed: the saved state still holds.
        if (loaded.trusted && state == loaded.state && now == opened) return TapeResult{};
        return saveBeside(files, files.state, formatState(state, now));
    };
    auto keepIndex = [files, image, identified](const TapeIndex& index) {
        ImageIdentity now;
        if (int e = image->identify(now); e != 0) return ioFail("cannot examine the tape image", e);
        *identified = now;
        return saveBeside(files, files.index, formatIndex(index, now));
    };
    auto tape = std::make_unique<VirtualTape>(std::move(store), loaded.state, setup.shown, setup.capacity, persist,
                                              std::move(setup.index), keepIndex);
    if (setup.access == TapeAccess::Read) tape->refuseWrites("the tape was opened for reading only");
    std::string why;
    if (loaded.trusted && !tape->positionValid(why)) {
        // The state is this image's, yet its position is none of the image
        // as it now reads (beyond damage, say): the tape stands somewhere
        // nobody can name, and the beginning of tape would be a guess that
        // a write there turns into the loss of the whole tape.
        tape->forgetPosition();
        notices.push_back(why);
        notices.push_back("the position is not known: rewind first (REW), or go to the end of data (END)");
    } else if (!loaded.notice.empty()) {
        notices.push_back(loaded.notice);
        notices.push_back("assuming the tape is loaded at the beginning of tape");
    }
    if (std::optional<uint64_t> at = tape->cutRecord())
        notices.push_back(
            "a record cut short by the end of the tape image (a write that was stopped) was "
            "found at byte " +
            std::to_string(*at) + ": the data ends before it, and the next write overwrites it");
    return tape;
}

}  // namespace kit::media
