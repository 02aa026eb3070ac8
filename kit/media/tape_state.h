// The drive state a virtual tape keeps between runs (loaded, position,
// block size), tied to the identity of the image it describes, and where
// it and the tape's index are kept.
#pragma once

#include <cstdint>
#include <string>

#include "kit/media/image_store.h"
#include "kit/media/tape_medium.h"

namespace kit::media {

struct DriveState {
    bool loaded = true;
    uint64_t offset = 0;  // byte offset of the position in the image
    TapePosition position;
    uint32_t blockSize = 0;
    // False after a write failed and the image could not be cut back: the
    // position is not known until the tape is rewound or located.
    bool positionKnown = true;
    bool operator==(const DriveState&) const = default;
};

// The text also says when it was made (savedAt, in nanoseconds of the
// real-time clock), so that the newer of two states of one image is told.
std::string formatState(const DriveState& state, const ImageIdentity& image);
// False with the reason when the text is not a complete state.
bool parseState(const std::string& text, DriveState& state, ImageIdentity& image, std::string& why,
                int64_t* savedAt = nullptr);

struct LoadedState {
    DriveState state;   // the saved one, or loaded at beginning of tape
    std::string notice; // why a saved state was not trusted; empty when it was
    bool trusted = false;  // the saved state is in use
    int64_t savedAt = 0;
};

// The state saved for the image, trusted only when it was saved for exactly
// this image and its position lies within it.  A missing file gives the
// first-use state without a notice.
LoadedState loadState(const std::string& statePath, const ImageIdentity& current);

// Writes the state through a temporary file renamed over the old one.
// Returns 0 or errno.
int saveState(const std::string& statePath, const DriveState& state, const ImageIdentity& image);

// Replaces path with text: a temporary file of path's directory, made by
// mkstemp (never a name another user could plant), written, synced and
// renamed over path.  Nothing is left behind on failure.  0 or errno.
int replaceFile(const std::string& path, const std::string& text);
// The whole regular file into text (a symlink or anything else is
// refused): 0, or errno (ENOENT when there is none).
int readWholeFile(const std::string& path, std::string& text);

// Where an image's drive state and index are kept.  Beside the image (its
// real path, symlinks resolved, so every symlink to it finds the same), as
// image.state and image.index, while it has one name and its directory can
// be written.  An image with more names (hard links), or in a directory
// that cannot be written, keeps them in stateHome/kovranex/tapes, named for
// its device and inode, which every name shares.  Where the files are
// missing, those of the other place (where they were before the image got
// or lost its other names) are read.
struct StateFiles {
    std::string directory;
    std::string state;
    std::string index;
    std::string formerState;  // to read when state is missing
    std::string formerIndex;
};
StateFiles stateFilesFor(const std::string& image, const std::string& stateHome, const ImageIdentity& identity,
                         bool manyNames);

}  // namespace kit::media
