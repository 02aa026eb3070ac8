// Choosing and opening the tape a kit program works on, from what TAPE
// names: a tape on another host, a local st drive, or a virtual tape image
// (the default image when TAPE is unset), locked for the program's run.
#pragma once

#include "kit/media/tape_environment.h"

namespace kit::opener {

media::TapeResult openTape(const media::TapeEnvironment& env, media::TapeAccess access, media::OpenedTape& out);

}  // namespace kit::opener
