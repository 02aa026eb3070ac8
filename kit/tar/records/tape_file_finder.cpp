// The moves to a tape file and on to a record in it.
#include "kit/tar/records/tape_file_finder.h"

#include <string>

namespace kit::tar {

using media::TapeCondition;
using media::TapePosition;
using media::TapeResult;

namespace {

// Into the tape file on the way to record: at its start, or where the
// tape stands in it (block).  On from where the tape stands when it stands
// in the tape file before the record sought.  Else by the tape file's
// locator; else from where the tape stands, as the medium numbers it:
// forward over marks to a later tape file, back to an earlier one past the
// mark before it and forward over that mark again, as mt users do, or
// rewound for the first.  Where the medium cannot say where it stands
// (at.file -1), the tape file is counted from the beginning.
TapeResult toFile(media::TapeMedium& tape, const TapeFileSeen& file, long record, const TapePosition& at, long& block,
                  Missing& missing) {
    block = 0;
    const long ahead = file.file - at.file;
    if (at.file >= 0 && ahead == 0 && at.block >= 0 && (at.block <= record || file.locator < 0)) {
        block = at.block;
        return {};
    }
    if (file.locator >= 0 && tape.locate(TapePosition{file.file, 0, file.locator}).ok()) return {};
    if (at.file < 0) {
        // not known: counted from the beginning
    } else if (ahead > 0) {
        if (tape.spaceFiles(ahead).ok()) return {};
    } else if (file.file > 0) {
        if (tape.spaceFiles(ahead - 1).ok() && tape.spaceFiles(1).ok()) return {};
    }
    if (TapeResult r = tape.rewind(); !r.ok()) return r;
    if (file.file > 0) {
        TapeResult r = tape.spaceFiles(file.file);
        if (r.condition == TapeCondition::EndOfData) {
            missing = Missing::File;
            return TapeResult::fail(TapeCondition::Invalid, "the tape has no " + tapeFileText(file.volume, file.file));
        }
        if (!r.ok()) return r;
    }
    return {};
}

}  // namespace

TapeResult moveToRecord(media::TapeMedium& tape, const TapeFileSeen& file, long record, const TapePosition& standing,
                        TapeSpot& spot, Missing& missing) {
    missing = Missing::Nothing;
    for (bool fromStart : {false, true}) {
        long block = 0;
        const TapePosition at = fromStart ? TapePosition{-1, -1, -1} : standing;
        if (TapeResult r = toFile(tape, file, record, at, block, missing); !r.ok()) return r;
        spot = TapeSpot{file.file, block};
        if (record == block) return {};
        TapeResult r = tape.spaceRecords(record - block);
        if (r.ok()) {
            spot.record = record;
            return {};
        }
        bool ended = r.condition == TapeCondition::TapeMark || r.condition == TapeCondition::EndOfData;
        if (!ended) return r;
        if (record > block) {
            if (r.condition == TapeCondition::TapeMark) spot = TapeSpot{file.file + 1, 0};
            missing = Missing::Record;
            return TapeResult::fail(TapeCondition::Invalid,
                                    tapeFileText(file.volume, file.file) + " has no record " + std::to_string(record));
        }
        // Back over a mark: the tape was not where it was numbered.
    }
    return TapeResult::fail(TapeCondition::Damaged, tapeFileText(file.volume, file.file) + " cannot be found");
}

}  // namespace kit::tar
