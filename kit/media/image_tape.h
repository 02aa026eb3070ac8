// What every opening of a virtual tape does once its image is open and
// locked, whichever store holds it (a local file, or a file on another host
// over rmt): the drive state and index taken from their files and kept
// there after every move, and what the user should know about them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/media/image_store.h"
#include "kit/media/tape_environment.h"
#include "kit/media/tape_index.h"
#include "kit/media/tape_medium.h"
#include "kit/media/tape_state.h"
#include "kit/media/virtual_tape.h"

namespace kit::media {

// The index kept in path, if it was saved for this very image.
std::optional<TapeIndex> loadIndex(const std::string& path, const ImageIdentity& image);

struct ImageTapeSetup {
    std::string shown;     // the image's name in messages
    StateFiles files;      // where its state and index are kept
    LoadedState loaded;    // the state found there
    ImageIdentity opened;  // the image as it was when that was read
    std::optional<TapeIndex> index;
    std::optional<uint64_t> capacity;
    TapeAccess access = TapeAccess::ReadWrite;
    // False for an image this user cannot write at all: no later program
    // of theirs can write where a lost position would put it, so a drive
    // state that cannot be kept is a note, not a failure.
    bool imageWritable = true;
};

// The virtual tape over store.  A loaded state whose position the image no
// longer reads to (beyond damage, say) leaves the position not known; a
// state not trusted starts at the beginning of tape; a record cut short by
// the end of the image is said.  Each of these goes to notices.
std::unique_ptr<VirtualTape> makeImageTape(std::unique_ptr<ImageStore> store, ImageTapeSetup setup,
                                           std::vector<std::string>& notices);

// The virtual tape in the local image file path: made blank on first use
// (with its directory, for the default image), locked, with its saved
// drive state and index.
TapeResult openImageTape(const TapeEnvironment& env, const std::string& path, TapeAccess access, OpenedTape& out);

}  // namespace kit::media
