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
#include "kit/media/tape_index.h"
#include "kit/media/tape_medium.h"
#include "kit/media/tape_state.h"
#include "kit/media/virtual_tape.h"

namespace kit::media {

TapeResult ioFail(const std::string& what, int e);

// KOVRANEX_TAPE_CAPACITY: empty (no limit) or a positive number of bytes.
bool parseCapacity(const std::string& text, std::optional<uint64_t>& out);

// Every missing directory of dir, made with mode; 0 or an errno.
int makeDirectories(const std::string& dir, mode_t mode);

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
};

// The virtual tape over store.  A loaded state whose position the image no
// longer reads to (beyond damage, say) leaves the position not known; a
// state not trusted starts at the beginning of tape; a record cut short by
// the end of the image is said.  Each of these goes to notices.
std::unique_ptr<VirtualTape> makeImageTape(std::unique_ptr<ImageStore> store, ImageTapeSetup setup,
                                           std::vector<std::string>& notices);

}  // namespace kit::media
