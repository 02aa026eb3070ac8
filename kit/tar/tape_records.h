// The records of the archive on the tape: the only code that touches the
// medium.  Writing turns the archive's byte stream into records of one size
// in a new tape file at the end of data; reading gives back the records of
// one tape file after another, of whatever size they are, as pieces of the
// stream, or starts at a place a tape directory gave.  Both say where any
// byte of the stream lies on the tape, and both carry a stream from one
// volume to the next (volume_label.h): the operations above never see the
// change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "kit/media/tape_medium.h"
#include "kit/tar/records/volume_label.h"

namespace kit::tar {

// Where a byte of an archive lies: the volume, the tape file on it, the
// record within that (as the medium counts records: its blocks in fixed
// block mode) and the byte within that record.  record is -1 when the
// medium cannot say.
struct TapePlace {
    int volume = 1;
    long file = -1;
    long record = -1;
    long offset = 0;
    auto operator<=>(const TapePlace&) const = default;
};

// "tape file 2", "tape file 0 of volume #2".
std::string tapeFileText(int volume, long file);

// Enough of a record to tell one tape's first archive from another's.
struct RecordDigest {
    uint64_t digest = 0;
    size_t length = 0;  // 0: no record
    bool operator==(const RecordDigest&) const = default;
};
RecordDigest digestOf(const uint8_t* data, size_t length);

// A tape file as it was written or read.
struct TapeFileSeen {
    int volume = 1;
    long file = -1;
    long records = -1;     // counted; -1: not known
    int64_t locator = -1;  // where locate() finds its start; -1: not known
    RecordDigest first;    // its first record
};

// Where the further volumes of a multi-volume archive come from.
class VolumeChanger {
public:
    virtual ~VolumeChanger() = default;
    // Whether volume n may be had now (on a terminal the user is asked, and
    // may say no); false with the reason.
    virtual bool offer(int n, std::string& why) = 0;
    // Makes volume n the tape; the medium stays valid while the changer lives.
    virtual media::TapeResult mount(int n, media::TapeMedium*& tape) = 0;
};

class TapeRecords {
public:
    // volumes: where the other volumes come from; none: one volume only.
    TapeRecords(media::TapeMedium& tape, size_t recordSize, VolumeChanger* volumes = nullptr);

    // Writing.  beginAppend() goes to the end of data; a last tape file
    // left without its mark gets one first, so the archive is a tape file
    // of its own.  A tape whose last archive goes on on the next volume is
    // full: with volumes to write on the archive starts on the next, else
    // it is refused.
    void writeAcrossVolumes(bool on) { acrossVolumes_ = on; }
    media::TapeResult beginAppend();
    // One record of exactly the record size.  At the early warning the
    // stream goes on on the next volume when it may; else nearEnd() says
    // so and the caller ends the archive while its end still fits.
    media::TapeResult write(const uint8_t* data, size_t size);
    // The tape mark after the archive, and everything made permanent.
    media::TapeResult endArchive();
    bool nearEnd() const { return nearEnd_; }
    // Why no further volume was had, when nearEnd() came of that.
    const std::string& volumeRefusal() const { return refusal_; }
    // The tape files the archive went into, one for each volume.
    const std::vector<TapeFileSeen>& written() const { return written_; }

    // Reading.  rewind() goes to the beginning of volume 1; nextFile() to
    // the next tape file holding an archive (empty tape files and volume
    // labels are passed over) and sets found to false at the end of data.
    media::TapeResult rewind();
    media::TapeResult nextFile(bool& found);
    // The next piece of the stream; length 0 at its end.
    media::TapeResult read(const uint8_t*& data, size_t& length);
    // Passes over up to want bytes without reading them, in whole records,
    // when the tape file's records all have one size; sets skipped to what
    // was passed (possibly 0).
    media::TapeResult skip(int64_t want, int64_t& skipped);
    // Past whatever of the current tape file was not read.
    media::TapeResult endFile();
    // Reading from a place of a tape file: its start found by its locator,
    // else spaced to from where the medium says the tape stands (counted
    // from the beginning of its volume where it cannot say), the record
    // spaced to, the stream beginning at the offset.  An error says the
    // tape does not bear the place out.
    media::TapeResult seek(const TapeFileSeen& file, const TapePlace& place);
    // At the start of a tape file, for nextFile() to go on from there (a
    // tape file the tape does not have: at the end of data).
    media::TapeResult standAt(const TapeFileSeen& file);
    // Whether the tape file holds exactly file.records records; with last,
    // also whether the tape holds no archive after it (moreFiles).  Counted
    // on from where the tape stands when it stands in that tape file; the
    // count of one just read through to its mark is taken as it was, even
    // with the tape on the next volume since.
    media::TapeResult checkFile(const TapeFileSeen& file, bool last, bool& matches, bool& moreFiles, std::string& why);
    // Whether the tape holds an archive after the tape file.
    media::TapeResult archiveAfter(const TapeFileSeen& file, bool& more);
    // The first record of a tape file.
    media::TapeResult firstRecord(const TapeFileSeen& file, RecordDigest& out);
    // Reading counts the records of every tape file to its mark, and asks
    // for the locator of each tape file's start (for a tape directory).
    void countEverything(bool on) { countEverything_ = on; }
    // The tape files read to their end since the last call.
    std::vector<TapeFileSeen> takeFilesSeen();
    // What was passed over (labels, parts of archives begun elsewhere).
    std::vector<std::string> takeNotes();

    int volume() const { return volume_; }
    // The tape file being written or read.
    long fileNumber() const { return streamFile_; }
    // Where byte streamOffset of the current stream lies.  Reading forgets
    // the records before the last place asked for, so places are asked for
    // in increasing order.
    TapePlace placeOf(int64_t streamOffset);
    // Bytes of the stream written or read since its start (since the
    // place, after seek()).
    int64_t streamBytes() const { return streamEnd_; }
    // Reading: records handed out of the current tape file so far.
    long recordsRead() const { return record_; }

private:
    // Records of one size in a row: the stream from start holds count
    // records of size bytes, the first at tape record firstRecord of the
    // tape file, each recordsPer records of the medium long.
    struct Run {
        int64_t start;
        long firstRecord;
        size_t size;
        long count;
        long recordsPer;
        int volume;
        long file;
    };
    // count records of size bytes, each per records of the medium, after
    // the stream's end: one step however many they are.
    void addRun(size_t size, long per, long count = 1);
    long recordsIn(size_t size) const { return blockSize_ ? static_cast<long>(size / blockSize_) : 1; }
    // The block size from the medium's status; standing, when given, gets
    // where the tape stands by the same status (file -1 when not known).
    media::TapeResult learnBlockSize(bool writing, media::TapePosition* standing = nullptr);
    media::TapeResult readInto();
    int64_t locator();
    void startStream(int64_t locator);
    void fileDone(long records);
    media::TapeResult giveOut(const uint8_t*& data, size_t& length);
    media::TapeResult mount(int n);
    // What a move to a place found missing on the tape.
    enum class Missing { Nothing, File, Record };
    // Reading: to record `record` of the tape file, moving the tape as
    // little as it can.  Where the tape has no such tape file or record,
    // Invalid, and missing says which.
    media::TapeResult reach(const TapeFileSeen& file, long record, Missing& missing);
    // Into the tape file on the way to record: at its start, or where the
    // tape stands in it (block); from at, where the tape stands (file -1:
    // counted from the beginning of the volume).
    media::TapeResult toFile(const TapeFileSeen& file, long record, const media::TapePosition& at, long& block,
                           Missing& missing);
    media::TapeResult findFile(const TapeFileSeen& file) {
        Missing missing = Missing::Nothing;
        return reach(file, 0, missing);
    }
    // After a tape file's mark was found: whether an archive follows
    // (empty tape files and volume labels are none).
    media::TapeResult archiveFollows(bool& more);

    // Writing, about volumes.
    media::TapeResult toEnd(media::TapePosition& p);
    media::TapeResult endsContinued(const media::TapePosition& end, bool& continued);
    media::TapeResult nextVolumeForWriting();
    media::TapeResult writeLabel(VolumeLabel::Kind kind);
    void startSegment(const media::TapePosition& p);
    // Reading: the stream's tape file ended at its mark.
    media::TapeResult afterFileEnd(const uint8_t*& data, size_t& length);
    media::TapeResult continueOnVolume(uint64_t archive, int64_t offset, const uint8_t*& data, size_t& length);

    media::TapeMedium* tape_;
    VolumeChanger* volumes_;
    size_t recordSize_;
    std::vector<uint8_t> buffer_;
    std::deque<Run> runs_;
    int volume_ = 1;
    long file_ = -1;          // the tape file the tape stands in
    long streamFile_ = -1;    // the tape file of the stream being written or read
    long record_ = 0;         // reading: the medium's next record in the tape file
    uint32_t blockSize_ = 0;  // the medium's fixed block size, 0 variable
    int64_t streamEnd_ = 0;
    uint64_t archive_ = 0;  // writing: the identity its volume labels carry

    bool acrossVolumes_ = false;
    bool nearEnd_ = false;
    bool switchRefused_ = false;
    std::string refusal_;
    std::vector<TapeFileSeen> written_;

    bool inFile_ = false;  // reading: a stream's tape file is open and not ended
    bool peeked_ = false;  // buffer_ holds the stream's first record, not yet given out
    bool ahead_ = false;   // buffer_ holds the first record of the next tape file
    media::TapeResult aheadResult_;
    int64_t aheadLocator_ = -1;
    bool fileEnded_ = false;  // the stream's tape file ended at its mark; the stream may go on
    bool atEndOfData_ = false;
    bool uniform_ = true;   // every record of the tape file so far had one size
    bool absolute_ = true;  // streamEnd_ counts from the archive's start
    size_t cut_ = 0;        // bytes of the next record given out that lie before the place
    size_t peekedLength_ = 0;
    bool countEverything_ = false;
    TapeFileSeen current_;
    TapeFileSeen ended_;  // the last tape file read to its end
    std::vector<TapeFileSeen> seen_;
    std::vector<std::string> notes_;
};

}  // namespace kit::tar
