// Where the further volumes of a multi-volume archive come from, for the
// record writer and reader: tape_volumes.h has the one TAR.EXE uses.
#pragma once

#include <string>

#include "kit/media/tape_medium.h"

namespace kit::tar {

class VolumeChanger {
public:
    virtual ~VolumeChanger() = default;
    // Whether volume n may be had now (on a terminal the user is asked, and
    // may say no); false with the reason.
    virtual bool offer(int n, std::string& why) = 0;
    // Makes volume n the tape; the medium stays valid while the changer lives.
    virtual media::TapeResult mount(int n, media::TapeMedium*& tape) = 0;
};

}  // namespace kit::tar
