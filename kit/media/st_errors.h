// How the st driver's answers become tape conditions: from errno first;
// the status bits only for end of data, end of tape, no tape and write
// protection; st's numbers before and after a move for a tape mark
// crossed; the drive's block address for the beginning of tape reached.
#pragma once

#include <sys/mtio.h>

#include <functional>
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
    // Asked only of a backward move that stopped for no other reason:
    // whether the tape stands at its beginning.  st's counters say 0/0
    // also where a medium error stopped the move in the first tape file,
    // so the drive is asked (see StDrive).
    std::function<bool()> atBeginning;
};

TapeResult explainStFailure(const StFailure& failure, const std::string& device);

}  // namespace kit::media
