// The drive state a virtual tape keeps between runs (loaded, position,
// block size), tied to the identity of the image it describes.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "tape_medium.h"

namespace kit {

struct DriveState {
    bool loaded = true;
    uint64_t offset = 0;  // byte offset of the position in the image
    TapePosition position;
    uint32_t blockSize = 0;
    bool operator==(const DriveState&) const = default;
};

// What tells one image file from another or from its older self.
struct ImageIdentity {
    uint64_t size = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t mtimeSeconds = 0;
    int64_t mtimeNanoseconds = 0;
    bool operator==(const ImageIdentity&) const = default;
};

ImageIdentity identityOf(const struct stat& st);

std::string formatState(const DriveState& state, const ImageIdentity& image);
// False with the reason when the text is not a complete state.
bool parseState(const std::string& text, DriveState& state, ImageIdentity& image, std::string& why);

struct LoadedState {
    DriveState state;   // the saved one, or loaded at beginning of tape
    std::string notice; // why a saved state was not trusted; empty when it was
    bool trusted = false;  // the saved state is in use
};

// The state saved for the image, trusted only when it was saved for exactly
// this image and its position lies within it.  A missing file gives the
// first-use state without a notice.
LoadedState loadState(const std::string& statePath, const ImageIdentity& current);

// Writes the state through a temporary file renamed over the old one.
// Returns 0 or errno.
int saveState(const std::string& statePath, const DriveState& state, const ImageIdentity& image);

}  // namespace kit
