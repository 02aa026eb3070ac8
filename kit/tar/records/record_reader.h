// The record reader: the records of one tape file after another, of
// whatever size they are, given back as pieces of the archive's stream, or
// from a place a tape directory gave; the place of any byte of the stream
// on the tape; and at the mark ending a tape file whose archive goes on,
// on to its continuation on the next volume (volume_label.h; with -M also
// where a volume GNU tar filled ends, continuation_head.h), so that the
// operations above never see the change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/media/tape_medium.h"
#include "kit/tar/records/mounted_volume.h"
#include "kit/tar/records/record_runs.h"
#include "kit/tar/records/tape_file_finder.h"
#include "kit/tar/records/tape_place.h"
#include "kit/tar/records/volume_changer.h"
#include "kit/tar/records/volume_label.h"

namespace kit::tar {

class RecordReader {
public:
    // volumes: where the other volumes come from; none: one volume only.
    RecordReader(media::TapeMedium& tape, size_t recordSize, VolumeChanger* volumes = nullptr);

    // To the beginning of volume 1.
    media::TapeResult rewind();
    // To the next tape file holding an archive (empty tape files and volume
    // labels are passed over); found is false at the end of data.
    media::TapeResult nextFile(bool& found);
    // The next piece of the stream; length 0 at its end.
    media::TapeResult read(const uint8_t*& data, size_t& length);
    // Passes over up to want bytes without reading them, in whole records,
    // when the tape file's records all have one size; sets skipped to what
    // was passed (possibly 0).  A skip to the end of the volume's part
    // leaves the reader at the start of the next volume's.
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

    // The block mode the tape is set to, back where reading changed it
    // (a tape is read in variable block mode); also done when the reader
    // goes.
    media::TapeResult restoreMode() { return volume_.restoreMode(); }

    // Whether a stream whose tape file is the last on its volume, and that
    // has not come to a tar archive's end blocks, goes on in the first tape
    // file of the next volume, as the volumes GNU tar fills do (-M).
    void followVolumeEnds(bool on) { followBare_ = on; }
    // Reading counts the records of every tape file to its mark, and asks
    // for the locator of each tape file's start (for a tape directory).
    void countEverything(bool on) { countEverything_ = on; }
    // The tape files read to their end since the last call.
    std::vector<TapeFileSeen> takeFilesSeen();
    // What was passed over (labels, parts of archives begun elsewhere).
    std::vector<std::string> takeNotes();

    int volume() const { return volume_.number(); }
    // The tape file of the stream being read.
    long fileNumber() const { return streamFile_; }
    // Where byte streamOffset of the current stream lies.  The records
    // before the last place asked for are forgotten, so places are asked
    // for in increasing order.
    TapePlace placeOf(int64_t streamOffset) { return runs_.placeOf(streamOffset, volume(), streamFile_); }
    // Bytes of the stream read since its start (since the place, after
    // seek()).
    int64_t streamBytes() const { return runs_.end(); }
    // Records handed out of the current tape file so far.
    long recordsRead() const { return record_; }
    // Whether the stream was read to its end (a read gave nothing more).
    bool streamEnded() const { return !inStream(); }

private:
    // Where the reader is, and what moves it on:
    //   BeforeFile, NextFileAhead --nextFile()--> FirstRecordPeeked (or AtEndOfData)
    //   FirstRecordPeeked --read()--> InFile
    //   InFile --read() or skip() to the mark--> AtMark (to the end of
    //       data: AtEndOfData); a skip() a drive does not count, or one to
    //       a volume's end with volume ends followed, looks past the mark at
    //       once, on to PartStart on the next volume, or back to InFile
    //       where it began (then reading to the mark)
    //   AtMark --read()--> InFile on the next volume, where the archive goes
    //       on; else NextFileAhead, or BeforeFile after an empty tape file,
    //       or AtEndOfData
    //   PartStart --read()--> InFile
    //   in a stream --endFile()--> BeforeFile or AtEndOfData
    //   seek() --> InFile; rewind(), standAt() and the looks at a tape file
    //       --> BeforeFile (standAt() where the tape file is missing:
    //       AtEndOfData)
    enum class State {
        BeforeFile,         // outside any stream: nextFile() reads on from where the tape stands
        NextFileAhead,      // the next tape file's first record read (its result kept) for nextFile()
        FirstRecordPeeked,  // in the stream's tape file, its first record read and not yet given out
        InFile,             // in the stream's tape file
        AtMark,             // past its mark: the next read looks whether the stream goes on on the next volume
        PartStart,          // a part of the stream on the next volume is next, perhaps after GNU tar's headers
        AtEndOfData,
    };
    bool inStream() const {
        return state_ == State::FirstRecordPeeked || state_ == State::InFile || state_ == State::AtMark ||
               state_ == State::PartStart;
    }
    // The bytes of zeros a tar archive ends with (its two end blocks).
    static constexpr size_t kEndBlocks = 1024;

    // count records of size bytes taken into the stream where the tape
    // stands, the first beginning with lead bytes that are not the
    // stream's: placed by the runs, and counted in the tape file.
    void take(size_t size, long count = 1, size_t lead = 0);
    // The zeros the record read ends with, for a volume end followed.
    void noteTail();
    // The stream begins with the record just read, the first of the tape
    // file the tape stands in, whose start locate() finds at locator.
    void startStream(int64_t locator);
    // The stream's tape file read to its end, of records records.
    void fileDone(long records);
    // The tape stands after the mark that ended the tape file just read.
    void passedMark();
    // nextFile()'s next record: the one read ahead, or the tape's next.
    media::TapeResult nextRecord(int64_t& locator);
    // Past a label's tape file, and the part of an archive after a
    // "continuation" one.
    media::TapeResult passLabel(const VolumeLabel& label);
    // The record read last, as the stream's next piece: after seek(), from
    // the place's offset on.
    media::TapeResult giveOut(const uint8_t*& data, size_t& length);
    // The next record of the stream's tape file, or what ends it.
    media::TapeResult readInFile(const uint8_t*& data, size_t& length);
    // After the mark that ended the stream's tape file: whether the next
    // tape file is the "continued" label (label) that says the stream goes
    // on on the next volume; else its first record is kept for nextFile().
    media::TapeResult lookPastMark(VolumeLabel& label, bool& continued);
    // Where the stream's tape file ended at its mark: on with its
    // continuation's first record, or the stream ends.
    media::TapeResult afterMark(const uint8_t*& data, size_t& length);
    // The first record of the part of the stream after a continuation
    // label.
    media::TapeResult readPartStart(const uint8_t*& data, size_t& length);
    // The first record of a part, read (r): given out after the headers
    // GNU tar puts there.
    media::TapeResult givePartStart(const media::TapeResult& r, const uint8_t*& data, size_t& length);
    // At the end of the volume's data after the stream's tape file: with
    // volume ends followed, the stream goes on in the first tape file of
    // the next volume, unless it has come to an archive's end blocks or
    // that tape file is a label of ours (the volume is then read as it
    // is); a next volume that cannot be had ends the stream, with a note.
    media::TapeResult followBareEnd(const uint8_t*& data, size_t& length);
    // The stream breaks off (Damaged, why): the volumes do not hold the
    // rest of it.  The reader is left in state next, for nextFile() to
    // go on from where the tape stands.
    media::TapeResult brokenOff(State next, const std::string& why);
    // Volume n mounted, read in variable block mode and rewound; why it
    // cannot be had.
    media::TapeResult mountNext(int n, std::string& why);
    // The next volume mounted and the tape after the continuation label
    // that matches label, the stream's tape file the one after it.  NoTape
    // where the volume cannot be had; Damaged where it does not hold the
    // part (the reader then stands where nextFile() goes on).
    media::TapeResult toContinuation(const VolumeLabel& label);
    static std::string wantedOn(int volume);
    // count records like the last ones passed over with the tape.
    void passOver(long count);
    // skip() crossed the mark, passing at most most bytes: crossed records
    // of the stream as the medium counted them, -1 where it did not.
    media::TapeResult skippedToMark(int64_t most, long crossed, int64_t& skipped);
    // The skip that crossed the mark taken back: the tape at record start
    // of the stream's tape file again, the rest of which is read, never
    // passed over.
    media::TapeResult takeBack(long start);
    // Past the continuation label of the archive on the volume just
    // mounted, from its beginning; wanted heads the messages.
    media::TapeResult findContinuation(uint64_t archive, int64_t offset, const std::string& wanted);
    // The rest of the stream's tape file read through and counted.
    media::TapeResult countToMark();

    // To record `record` of the tape file, moving the tape as little as it
    // can; missing says what the tape lacks when it has no such tape file
    // or record.
    media::TapeResult reach(const TapeFileSeen& file, long record, Missing& missing);
    // checkFile() of a tape file not counted just now.
    media::TapeResult countOnTape(const TapeFileSeen& file, bool last, bool& matches, bool& moreFiles,
                                  std::string& why);
    // After a tape file's mark was found: whether an archive follows
    // (empty tape files and volume labels are none).
    media::TapeResult archiveFollows(bool& more);

    MountedVolume volume_;
    State state_ = State::BeforeFile;
    RecordRuns runs_;
    long file_ = -1;           // the tape file the tape stands in
    long record_ = 0;          // the medium's next record in it
    long streamFile_ = -1;     // the tape file of the stream
    size_t cut_ = 0;           // bytes of the next record given out that lie before the place sought
    bool readToMark_ = false;  // skip() passes nothing more in the stream's tape file
    bool followBare_ = false;
    size_t zeroTail_ = 0;  // zeros the stream read so far ends with, up to kEndBlocks
    struct {
        media::TapeResult result;
        int64_t locator = -1;
    } ahead_;  // NextFileAhead's record
    bool countEverything_ = false;
    TapeFileSeen current_;  // the stream's tape file
    TapeFileSeen ended_;    // the last tape file read to its end
    std::vector<TapeFileSeen> seen_;
    std::vector<std::string> notes_;
};

}  // namespace kit::tar
