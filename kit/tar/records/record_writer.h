// The record writer: an archive's byte stream turned into records of one
// size in a new tape file at the end of data, carried on to the next
// volume at the early warning (volume_label.h, and GNU tar's headers where
// the next part begins in a member's data: continuation_head.h), and the
// place of any byte of it on the tape.  The operations above it never see
// the tape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/media/tape_medium.h"
#include "kit/tar/records/continuation_head.h"
#include "kit/tar/records/mounted_volume.h"
#include "kit/tar/records/record_runs.h"
#include "kit/tar/records/tape_place.h"
#include "kit/tar/records/volume_changer.h"
#include "kit/tar/records/volume_label.h"

namespace kit::tar {

class RecordWriter {
public:
    // volumes: where the other volumes come from; none: one volume only.
    RecordWriter(media::TapeMedium& tape, size_t recordSize, VolumeChanger* volumes = nullptr);

    // Whether an archive that meets the early warning goes on on the next
    // volume (-M).
    void writeAcrossVolumes(bool on) { acrossVolumes_ = on; }
    // Goes to the end of data; a last tape file left without its mark gets
    // one first, so the archive is a tape file of its own.  A tape whose
    // last archive goes on on the next volume is full: with volumes to
    // write on the archive starts on the next, else it is refused.
    media::TapeResult beginAppend();
    // One record of exactly the record size.  At the early warning the
    // stream goes on on the next volume when it may; else nearEnd() says
    // so and the caller ends the archive while its end still fits.
    media::TapeResult write(const uint8_t* data, size_t size);
    // A member whose data is the stream's bytes from start on, size of
    // them: a part on the next volume that begins in it starts with GNU
    // tar's headers for it.
    void memberData(std::string name, int64_t start, int64_t size);
    // The tape mark after the archive, and everything made permanent;
    // asked again, only what was written made permanent.  After a write
    // that failed (or when the mark or the flush fails) the tape file ends
    // where the tape now ends, with its mark where the medium allows, and
    // the failure is given again.
    media::TapeResult endArchive();

    bool nearEnd() const { return state_ == State::NearEnd; }
    // Why no further volume was had, when nearEnd() came of that.
    const std::string& volumeRefusal() const { return refusal_; }
    // Why the tape file of an archive cut off by a failure has no tape
    // mark, where the medium did not allow one; empty when it has it.
    const std::string& markMissing() const { return markMissing_; }
    // The tape files the archive went into, one for each volume.
    const std::vector<TapeFileSeen>& written() const { return written_; }
    int volume() const { return volume_.number(); }
    // The tape file being written.
    long fileNumber() const { return written_.empty() ? -1 : written_.back().file; }
    // Where byte streamOffset of the archive lies.
    TapePlace placeOf(int64_t streamOffset) { return runs_.placeOf(streamOffset, volume(), fileNumber()); }

private:
    // Where the writer is, and what moves it on:
    //   Ended --beginAppend()--> Appending
    //   Appending --write() at the early warning--> NearEnd without -M or
    //       a changer; with them SwitchingVolume (also at the end of the
    //       medium) --> Appending on the next volume, or NearEnd where the
    //       changer gives none; where the change fails it stays there and
    //       every write gets that failure
    //   Appending, NearEnd --a write, the mark or the flush fails--> Failed
    //   any --endArchive()--> Ended
    enum class State {
        Ended,            // no archive open: none begun yet, or its mark written
        Appending,        // records go into the archive's tape file
        NearEnd,          // past the early warning with no next volume: the archive is to end
        SwitchingVolume,  // this volume's part being ended and the next one's begun
        Failed,           // a write failed: the archive is cut off where the tape now ends
    };

    bool mayChangeVolume() const { return acrossVolumes_ && volume_.changes() && state_ != State::NearEnd; }
    // Where the end of data of the volume mounted is, and whether its last
    // archive goes on on the next volume.
    media::TapeResult findEnd(media::TapePosition& end, bool& continued);
    // A new tape file of the archive begins at p.
    void beginPart(const media::TapePosition& p);
    // The record just written counted into the archive's tape file.
    void count(const uint8_t* data, size_t size);
    // One record of the part onto the tape, its first head bytes the
    // part's headers, and on to the next volume at the early warning or
    // the end of the medium.
    media::TapeResult putRecord(const uint8_t* record, size_t head);
    // Whole records of pending_ onto the tape.
    media::TapeResult putPending();
    // GNU tar's headers before the part on the next volume, where the
    // stream is cut in a member's data; they go out with its first record.
    void headOfPart(int next);
    // This volume's part ends with its mark and the "continued" label; the
    // next volume gets the "continuation" label at its end of data, and the
    // stream goes on in a tape file after it.  Refused by the changer: near
    // the end instead.
    media::TapeResult switchVolume();
    media::TapeResult endPartHere();
    media::TapeResult beginPartOn(int next);
    media::TapeResult writeLabel(VolumeLabel::Kind kind);
    // The archive cut off by r: nothing more is written of it.
    media::TapeResult fail(media::TapeResult r);
    // The tape file of the archive cut off, ended where the tape now ends.
    void endCutFile();

    MountedVolume volume_;
    size_t recordSize_;
    bool acrossVolumes_ = false;
    State state_ = State::Ended;
    RecordRuns runs_;
    uint64_t archive_ = 0;  // the identity its volume labels carry
    std::string refusal_;
    media::TapeResult switchFailure_;  // why the last change of volume failed
    media::TapeResult failure_;        // what cut the archive off, in Failed
    std::string markMissing_;
    std::vector<TapeFileSeen> written_;
    MembersInData members_;
    // The bytes of the part's next records, when its headers put the
    // stream out of step with the tape's records: the headers not yet
    // written (headLeft_ of them), then stream bytes.
    std::vector<uint8_t> pending_;
    std::vector<uint8_t> taken_;  // the record putPending() is putting on the tape
    size_t headLeft_ = 0;
};

}  // namespace kit::tar
