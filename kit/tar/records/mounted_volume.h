// The volume the records are on now, shared by the record writer and
// reader: its medium and number, the change to another through the
// VolumeChanger, the block mode it is read and written in (and how it then
// counts records), and the record last read from it, in a buffer that
// grows to any record's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/media/tape_medium.h"
#include "kit/tar/records/tape_place.h"
#include "kit/tar/records/volume_changer.h"

namespace kit::tar {

// Whether a read gave a record (flagged bad or not).
inline bool isData(const media::TapeResult& r) { return r.ok() || r.condition == media::TapeCondition::BadRecord; }

class MountedVolume {
public:
    // changer: where the other volumes come from; none: one volume only.
    // The buffer starts at the archive's record size.
    MountedVolume(media::TapeMedium& first, size_t recordSize, VolumeChanger* changer);
    // The block mode reading changed is put back.
    ~MountedVolume() { restoreMode(); }
    MountedVolume(const MountedVolume&) = delete;
    MountedVolume& operator=(const MountedVolume&) = delete;

    media::TapeMedium& tape() { return *tape_; }
    int number() const { return number_; }
    bool changes() const { return changer_ != nullptr; }
    // Whether volume n may be had; false with the reason.
    bool offer(int n, std::string& why) { return changer_->offer(n, why); }
    // Makes volume n the tape, the block mode of the one before put back;
    // nothing to do when it is already.
    media::TapeResult mount(int n);

    // A tape is loaded.  For reading it is put in variable block mode
    // whatever mode it is set to, so that every record reads as it was
    // written (a fixed block as a record of one block), and standing, when
    // given, gets where the tape stands by the same status (file -1 when
    // not known).  For writing it is in the mode it is set to (the mode
    // reading changed put back), not protected, and a record is whole
    // blocks.
    media::TapeResult readyToRead(media::TapePosition* standing = nullptr);
    media::TapeResult readyToWrite(size_t recordSize);
    // The block mode the tape is set to, back where reading changed it.
    media::TapeResult restoreMode();
    // The medium's records in one of size bytes: its blocks in fixed
    // block mode, else 1.
    long recordsIn(size_t size) const { return blockSize_ ? static_cast<long>(size / blockSize_) : 1; }

    // The next record into the buffer, which grows for a larger record
    // until it fits.
    media::TapeResult readRecord();
    const uint8_t* data() const { return buffer_.data(); }
    size_t length() const { return length_; }
    RecordDigest digest() const { return digestOf(buffer_.data(), length_); }

    // Where locate() finds the tape's position again; -1: not known.
    int64_t locator();

private:
    media::TapeResult learnBlockSize(bool writing, media::TapePosition* standing);

    media::TapeMedium* tape_;
    VolumeChanger* changer_;
    int number_ = 1;
    uint32_t blockSize_ = 0;  // the mode read or written in; 0: variable
    // The medium reading put in variable block mode, and the block size
    // it is set to.
    struct {
        media::TapeMedium* tape = nullptr;
        uint32_t blockSize = 0;
    } changed_;
    std::vector<uint8_t> buffer_;
    size_t length_ = 0;  // of the record in the buffer
};

}  // namespace kit::tar
