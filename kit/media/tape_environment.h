// What a kit program is told about its tape: the environment's variables
// that name it and say where its state is kept, and the medium an opening
// gives, with what the user should know about it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/media/drive_lock.h"
#include "kit/media/tape_medium.h"

namespace kit::media {

struct TapeEnvironment {
    std::string tape;                  // $TAPE: an image file or a character device
    std::string dataHome;              // $XDG_DATA_HOME
    std::string stateHome;             // $XDG_STATE_HOME
    std::string home;                  // $HOME
    std::string capacityText;          // $KOVRANEX_TAPE_CAPACITY, bytes
    std::string queueText;             // $KOVRANEX_TAPE_QUEUE, bytes of records queued for the tape
    int waitMs = kDefaultDriveWaitMs;  // $KOVRANEX_TAPE_WAIT_MS

    static TapeEnvironment fromProcess();
    // $TAPE, else $XDG_DATA_HOME/kovranex/tape.tap, else
    // ~/.local/share/kovranex/tape.tap.
    std::string devicePath() const;
    // $XDG_STATE_HOME, else ~/.local/state: where the drive state and the
    // index of a virtual tape whose directory cannot be written are kept.
    std::string stateDirectory() const;
};

struct OpenedTape {
    // The medium holds the drive lock (on the image itself, or st's own
    // one-opener rule) until it is destroyed, after it closes.
    std::unique_ptr<TapeMedium> medium;
    std::vector<std::string> notices;  // things the user should know
};

// KOVRANEX_TAPE_CAPACITY: empty (no limit) or a positive number of bytes.
bool parseCapacity(const std::string& text, std::optional<uint64_t>& out);

}  // namespace kit::media
