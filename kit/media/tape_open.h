// Choosing and opening the tape a kit program works on: the image or device
// named by TAPE, else the default image, locked for the program's run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drive_lock.h"
#include "tape_medium.h"

namespace kit {

struct TapeEnvironment {
    std::string tape;          // $TAPE: an image file or a character device
    std::string dataHome;      // $XDG_DATA_HOME
    std::string home;          // $HOME
    std::string capacityText;  // $KOVRANEX_TAPE_CAPACITY, bytes
    int waitMs = kDefaultDriveWaitMs;  // $KOVRANEX_TAPE_WAIT_MS

    static TapeEnvironment fromProcess();
    // $TAPE, else $XDG_DATA_HOME/kovranex/tape.tap, else
    // ~/.local/share/kovranex/tape.tap.
    std::string devicePath() const;
};

struct OpenedTape {
    DriveLock lock;                       // released after the medium closes
    std::unique_ptr<TapeMedium> medium;
    std::vector<std::string> notices;     // things the user should know
};

// What a program means to do with the tape it opens.
enum class TapeAccess {
    Control,    // words that need no tape: a drive is opened without waiting for it
    Read,       // reading only: the image or the drive is opened read-only
    ReadWrite,
};

TapeResult openTape(const TapeEnvironment& env, TapeAccess access, OpenedTape& out);

}  // namespace kit
