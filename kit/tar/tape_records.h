// The records of the archive on the tape: the only code that touches the
// medium.  Writing turns the archive's byte stream into records of one size
// in a new tape file at the end of data; reading gives back the records of
// one tape file after another, of whatever size they are, as pieces of the
// stream.  Both say where any byte of the stream lies on the tape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "tape_medium.h"

namespace tar {

// Where a byte of an archive lies: the tape file, the record within it (as
// the medium counts records: its blocks in fixed block mode) and the byte
// within that record.  record is -1 when the medium cannot say.
struct TapePlace {
    long file = -1;
    long record = -1;
    long offset = 0;
};

class TapeRecords {
public:
    TapeRecords(kit::TapeMedium& tape, size_t recordSize);

    // Writing.  beginAppend() goes to the end of data; a last tape file
    // left without its mark gets one first, so the archive is a tape file
    // of its own.
    kit::TapeResult beginAppend();
    // One record of exactly the record size.
    kit::TapeResult write(const uint8_t* data, size_t size);
    // The tape mark after the archive, and everything made permanent.
    kit::TapeResult endArchive();
    // True once a write met the early-warning point.
    bool nearEnd() const { return nearEnd_; }

    // Reading.  rewind() goes to the beginning of tape; nextFile() to the
    // next tape file holding data (empty tape files are passed over) and
    // sets found to false at the end of data.
    kit::TapeResult rewind();
    kit::TapeResult nextFile(bool& found);
    // The next piece of the current tape file; length 0 at its end.
    kit::TapeResult read(const uint8_t*& data, size_t& length);
    // Passes over up to want bytes without reading them, in whole records,
    // when the tape file's records all have one size; sets skipped to what
    // was passed (possibly 0).
    kit::TapeResult skip(int64_t want, int64_t& skipped);
    // Past whatever of the current tape file was not read.
    kit::TapeResult endFile();

    // The tape file being written or read.
    long fileNumber() const { return streamFile_; }
    // Where byte streamOffset of the current tape file's stream lies.
    // Reading forgets the records before the last place asked for, so
    // places are asked for in increasing order.
    TapePlace placeOf(int64_t streamOffset);
    // Bytes of the stream written or read in the current tape file.
    int64_t streamBytes() const { return streamEnd_; }

private:
    // Records of one size in a row: the stream from start holds count
    // records of size bytes, the first at tape record firstRecord, each
    // recordsPer records of the medium long.
    struct Run {
        int64_t start;
        long firstRecord;
        size_t size;
        long count;
        long recordsPer;
    };
    // A piece of size bytes, per records of the medium long, was read.
    void addRun(size_t size, long per);
    // The medium's records in a piece of the stream: one, or in fixed block
    // mode its blocks.
    long recordsIn(size_t size) const { return blockSize_ ? static_cast<long>(size / blockSize_) : 1; }
    kit::TapeResult learnBlockSize(bool writing);
    kit::TapeResult readInto();

    kit::TapeMedium& tape_;
    size_t recordSize_;
    std::vector<uint8_t> buffer_;
    std::deque<Run> runs_;
    long file_ = -1;          // the tape file the tape stands in
    long streamFile_ = -1;    // the tape file of the stream being written or read
    long record_ = 0;         // reading: the medium's next record in the tape file
    uint32_t blockSize_ = 0;  // the medium's fixed block size, 0 variable
    int64_t streamEnd_ = 0;
    bool nearEnd_ = false;
    bool inFile_ = false;  // reading: a tape file is open and not ended
    bool peeked_ = false;  // reading: buffer_ holds a record not yet given out
    size_t peekedLength_ = 0;
    bool atEndOfData_ = false;
    bool uniform_ = true;  // reading: every record so far had one size
};

}  // namespace tar
