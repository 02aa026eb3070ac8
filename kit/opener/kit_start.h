// What both kit programs do before their work, decided once: the drive map
// loaded, the tape's environment read from the process (a TAPE in the
// menus' drive form, "C:\BACKUP.TAP", taken through the drive map), and a
// write beyond the file size limit made a failure to report (and cut back)
// instead of the end of the program.
#pragma once

#include <string>
#include <vector>

#include "kit/media/tape_environment.h"

namespace kit::opener {

struct KitStart {
    media::TapeEnvironment env;
    std::vector<std::string> mapErrors;  // lines of the drive map left out, to be said
};

KitStart startKitProgram();

// name as a host path when it names a drive ("C:\X"); else as it is.
std::string tapeHostName(const std::string& name);

}  // namespace kit::opener
