// How the st driver's answers become tape conditions: from errno first;
// the status bits only for end of data, end of tape, no tape and write
// protection; the position before and after a move for a tape mark crossed
// or the beginning of tape reached.
#pragma once

#include <sys/mtio.h>

#include <optional>
#include <string>

#include "kit/media/tape_medium.h"

namespace kit::media {

enum class StCall {
    Read,
    Write,
    WriteMark,
    SpaceFilesForward,
    SpaceFilesBackward,
    SpaceRecordsForward,
    SpaceRecordsBackward,
    ToEndOfData,
    Other,  // rewind, load, unload, erase, block size, seek
};

struct StFailure {
    int error = 0;  // errno of the failed call
    StCall call = StCall::Other;
    std::string name;                    // "MTFSF", "read", ...
    std::optional<struct mtget> before;  // the status before a move
    std::optional<struct mtget> after;   // the status after the failure
};

TapeResult explainStFailure(const StFailure& failure, const std::string& device);

}  // namespace kit::media
