// Mounting a volume, the block modes it is read and written in, and
// reading a record whatever its size.
#include "kit/tar/records/mounted_volume.h"

namespace kit::tar {

using media::TapeCondition;
using media::TapeResult;

namespace {

// unit must not be 0; readRecord passes 512 where the block size is 0. 1000 in units of 512 gives
// 1024.
size_t roundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

MountedVolume::MountedVolume(media::TapeMedium& first, size_t recordSize, VolumeChanger* changer)
    : tape_(&first), changer_(changer), buffer_(recordSize) {}

TapeResult MountedVolume::mount(int n) {
    if (n == number_) return {};
    // This must come before the changer is asked, while tape_ is still the medium whose mode was
    // changed.
    if (TapeResult r = restoreMode(); !r.ok()) return r;
    if (!changer_)
        return TapeResult::fail(TapeCondition::Invalid, "volume #" + std::to_string(n) + " cannot be had here");
    media::TapeMedium* tape = nullptr;
    if (TapeResult r = changer_->mount(n, tape); !r.ok()) return r;
    // The medium and number change together and only after the changer succeeded, so a failed
    // mount leaves both as they were. blockSize_ is still the former volume's until readyToRead or
    // readyToWrite learns it anew.
    tape_ = tape;
    number_ = n;
    return {};
}

TapeResult MountedVolume::learnBlockSize(bool writing, media::TapePosition* standing) {
    media::TapeStatus status;
    if (TapeResult r = tape_->status(status); !r.ok()) return r;
    if (!status.loaded) return TapeResult::fail(TapeCondition::NoTape, "no tape loaded (TAPE.EXE LOAD loads it)");
    if (standing) *standing = status.position;
    // A tape that does not say whether it is protected is taken as writable.
    if (writing && status.writeProtected.value_or(false))
        return TapeResult::fail(TapeCondition::WriteProtected, "the tape is write-protected");
    blockSize_ = status.blockSize;
    return {};
}

TapeResult MountedVolume::readyToRead(media::TapePosition* standing) {
    if (TapeResult r = learnBlockSize(false, standing); !r.ok()) return r;
    if (blockSize_ == 0) return {};
    // In fixed block mode a record of another size cannot be read at all.
    if (TapeResult r = tape_->setBlockSize(0); !r.ok()) return r;
    // Noted only once the mode has really changed. A later call that finds the tape in variable
    // mode returns earlier, so the size to put back is not overwritten with 0.
    changed_ = {tape_, blockSize_};
    blockSize_ = 0;
    return {};
}

TapeResult MountedVolume::restoreMode() {
    if (!changed_.tape) return {};
    media::TapeMedium* tape = changed_.tape;
    // Cleared before the attempt, so a failure is reported once and not tried again by the next
    // mount or the destructor.
    changed_.tape = nullptr;
    return tape->setBlockSize(changed_.blockSize);
}

TapeResult MountedVolume::readyToWrite(size_t recordSize) {
    // Restored before the status is read, or blockSize_ would be the 0 that reading set. Records
    // of 10240 bytes then pass with 512-byte blocks but not with 4096-byte ones.
    if (TapeResult r = restoreMode(); !r.ok()) return r;
    if (TapeResult r = learnBlockSize(true, nullptr); !r.ok()) return r;
    if (blockSize_ != 0 && recordSize % blockSize_ != 0)
        return TapeResult::fail(TapeCondition::Invalid, "records of " + std::to_string(recordSize) +
                                                            " bytes are no whole number of the tape's " +
                                                            std::to_string(blockSize_) +
                                                            "-byte blocks (-b sets the record size)");
    return {};
}

TapeResult MountedVolume::readRecord() {
    for (;;) {
        size_t length = 0;
        TapeResult r = tape_->readRecord(buffer_.data(), buffer_.size(), length);
        if (r.condition != TapeCondition::RecordTooLarge) {
            length_ = length;
            return r;
        }
        size_t unit = blockSize_ ? blockSize_ : 512;
        // The length the medium reports is used when it is larger than the buffer; otherwise the
        // buffer doubles. From 10240, a reported 65536 gives 65536 and a reported 0 gives 20480.
        size_t want = roundUp(length > buffer_.size() ? length : buffer_.size() * 2, unit);
        // Rounded down, so that a buffer cut to the limit is still whole blocks. At the limit the
        // error goes to the caller and length_ keeps its old value.
        size_t limit = media::kMaxRecord / unit * unit;
        if (buffer_.size() >= limit) return r;
        buffer_.resize(want < limit ? want : limit);
    }
}

int64_t MountedVolume::locator() {
    media::TapePosition p;
    return tape_->tell(p).ok() ? p.locator : -1;
}

}  // namespace kit::tar
