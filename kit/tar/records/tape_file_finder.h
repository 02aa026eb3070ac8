// Moving the tape to a record of one of its tape files, as little as it
// can: for the record reader, which starts there from a place a tape
// directory gave, or looks at what a tape file holds.
#pragma once

#include "kit/media/tape_medium.h"
#include "kit/tar/records/tape_place.h"

namespace kit::tar {

// Where the tape stands: the tape file, and the medium's record in it.
struct TapeSpot {
    long file = -1;  // -1: not reached
    long record = 0;
};

// What a move found missing on the tape.
enum class Missing { Nothing, File, Record };

// To record `record` (at least 0) of the tape file, from standing, where
// the medium says the tape stands (file -1: not known): on from there when
// it stands in that tape file before the record; else by the tape file's
// locator; else by spacing over marks, counted from the beginning of the
// volume where the medium cannot say or a move does not go as numbered.
// spot follows the tape into the tape file.  Where the tape has no such
// tape file or record: Invalid, and missing says which.
media::TapeResult moveToRecord(media::TapeMedium& tape, const TapeFileSeen& file, long record,
                               const media::TapePosition& standing, TapeSpot& spot, Missing& missing);

}  // namespace kit::tar
