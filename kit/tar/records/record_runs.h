// The runs of equal records that say where each byte of an archive's
// stream lies on the tape: a run is records of one size in a row in one
// tape file, so a stream of any length written or read in records of one
// size is a run for each volume, and passing over many records is one
// step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "kit/tar/records/tape_place.h"

namespace kit::tar {

// The stream from start holds count records of size bytes, the first at
// tape record firstRecord (-1: not known) of the tape file, each perRecord
// records of the medium long (its blocks in fixed block mode).  The first
// record begins with lead bytes that are not the stream's (the headers
// GNU tar puts at the start of a volume), so the stream's byte start lies
// at byte lead of it.
struct RecordRun {
    int64_t start;
    long firstRecord;
    size_t size;
    long count;
    long perRecord;
    int volume;
    long file;
    size_t lead = 0;
};

class RecordRuns {
public:
    // What the stream's offsets count from.
    enum class Origin {
        ArchiveStart,  // the archive's first byte is offset 0
        Place,         // entered at a place: offset 0 is where the place's record begins
    };

    // No records yet; the first to come is at offset start.
    void restart(int64_t start, Origin origin);
    // count records of size bytes, each per records of the medium, after
    // the stream's end, the first at place at (its volume, tape file and
    // record; offset unused) and beginning with lead bytes that are not
    // the stream's: one step however many they are.  A count of 0 opens a
    // run of none yet, so that places can be named before the first
    // record.
    void add(const TapePlace& at, size_t size, long per, long count, size_t lead = 0);
    // count more records like those of the last run, after it.
    void extend(long count);
    // Where byte offset of the stream lies; without any run, in the tape
    // file given, its record not known.  The runs before the last place
    // asked for are forgotten, so places are asked for in increasing order.
    TapePlace placeOf(int64_t offset, int volume, long file);

    int64_t end() const { return end_; }
    bool empty() const { return runs_.empty(); }
    const RecordRun& last() const { return runs_.back(); }
    // Whether every record since the restart had one size.
    bool oneSize() const { return oneSize_; }
    Origin origin() const { return origin_; }

private:
    // The stream's end after the last run.
    void endAtLast();

    std::deque<RecordRun> runs_;
    int64_t end_ = 0;
    bool oneSize_ = true;
    Origin origin_ = Origin::ArchiveStart;
};

}  // namespace kit::tar
