// Records to and from the medium, with the runs of equal records that say
// where each byte of the stream lies; writing, with the change of volume
// at the early warning.
#include "tape_records.h"

#include <sys/random.h>

#include <string>

#include "kit/tar/records/volume_label.h"

namespace kit::tar {

using media::TapeCondition;
using media::TapeResult;

namespace {

// A whole multiple stays as it is: with a unit of 512, 1000 becomes 1024 and 1024 stays 1024. unit
// must not be 0.
size_t roundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

// The number ties the labels of one archive together over its volumes. 0 is not given out; 1 takes
// its place.
uint64_t randomId() {
    uint64_t id = 0;
    if (getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) id = 0;
    return id ? id : 1;
}

}  // namespace

// The first volume is not named, so messages about a single tape stay short: "tape file 3", but
// "tape file 3 of volume #2".
std::string tapeFileText(int volume, long file) {
    std::string text = "tape file " + std::to_string(file);
    return volume > 1 ? text + " of volume #" + std::to_string(volume) : text;
}

RecordDigest digestOf(const uint8_t* data, size_t length) {
    // FNV-1a: not for secrecy, only to tell records apart.
    uint64_t h = 1469598103934665603ull;
    // The result is what a directory file keeps as its identity, so other constants here would
    // make the directories already written look like those of another tape.
    for (size_t i = 0; i < length; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return RecordDigest{h, length};
}

TapeRecords::TapeRecords(media::TapeMedium& tape, size_t recordSize, VolumeChanger* volumes)
    : tape_(&tape), volumes_(volumes), recordSize_(recordSize), buffer_(recordSize) {}

// Adds count records of one size at the stream's end, lengthening the last run where size, volume
// and tape file agree. A long archive of equal records thus stays one run. volume_, streamFile_
// and record_ must already be those of the first record added, as both counters move on here.
void TapeRecords::addRun(size_t size, long per, long count) {
    if (count <= 0) return;
    bool joins = false;
    if (!runs_.empty()) {
        const Run& last = runs_.back();
        joins = last.size == size && last.recordsPer == per && last.volume == volume_ && last.file == streamFile_;
    }
    if (joins)
        runs_.back().count += count;
    else
        runs_.push_back(Run{streamEnd_, record_, size, count, per, volume_, streamFile_});
    streamEnd_ += static_cast<int64_t>(size) * count;
    record_ += per * count;
}

// Has to be called after each change of tape, since the block size belongs to the tape in the
// drive. The same status gives reach() the position, which saves a second request.
media::TapeResult TapeRecords::learnBlockSize(bool writing, media::TapePosition* standing) {
    media::TapeStatus status;
    if (media::TapeResult r = tape_->status(status); !r.ok()) return r;
    if (!status.loaded) return media::TapeResult::fail(media::TapeCondition::NoTape, "no tape loaded (TAPE.EXE LOAD loads it)");
    if (standing) *standing = status.position;
    if (writing && status.writeProtected.value_or(false))
        return media::TapeResult::fail(media::TapeCondition::WriteProtected, "the tape is write-protected");
    blockSize_ = status.blockSize;
    // The buffer grows to whole blocks and does not shrink: 10240 bytes with blocks of 4096 become
    // 12288.
    if (!writing && blockSize_ != 0) {
        // A read asks for whole blocks.
        buffer_.resize(roundUp(buffer_.size(), blockSize_));
        return {};
    }
    // In fixed blocks a record must fill its blocks: 10240 goes with blocks of 512 or 1024, but
    // not of 4096.
    if (blockSize_ != 0 && recordSize_ % blockSize_ != 0)
        return media::TapeResult::fail(media::TapeCondition::Invalid, "records of " + std::to_string(recordSize_) +
                                                            " bytes are no whole number of the tape's " +
                                                            std::to_string(blockSize_) +
                                                            "-byte blocks (-b sets the record size)");
    return {};
}

// Reads one record and enlarges the buffer until it fits, counting on the medium to offer the same
// record again after RecordTooLarge. buffer_ may move, so pointers given out earlier end here.
media::TapeResult TapeRecords::readInto() {
    for (;;) {
        size_t length = 0;
        media::TapeResult r = tape_->readRecord(buffer_.data(), buffer_.size(), length);
        if (r.condition != media::TapeCondition::RecordTooLarge) {
            peekedLength_ = length;
            return r;
        }
        size_t unit = blockSize_ ? blockSize_ : 512;
        // Grows to the length the medium names, or to double where it names none larger: from
        // 10240, a record of 65000 bytes gives 65024 with a unit of 512, and an unnamed length
        // 20480.
        size_t want = roundUp(length > buffer_.size() ? length : buffer_.size() * 2, unit);
        size_t limit = media::kMaxRecord / unit * unit;
        // At the limit a further try could not go better, so the condition goes to the caller.
        if (buffer_.size() >= limit) return r;
        buffer_.resize(want < limit ? want : limit);
    }
}

// Changes tape_ and volume_ once the other volume is there, so a failed change leaves both as they
// were. The new tape's place is not known, hence file_ -1, and the caller must learn the block
// size and position the tape.
media::TapeResult TapeRecords::mount(int n) {
    if (n == volume_) return {};
    if (!volumes_)
        return media::TapeResult::fail(media::TapeCondition::Invalid, "volume #" + std::to_string(n) + " cannot be had here");
    media::TapeMedium* tape = nullptr;
    if (media::TapeResult r = volumes_->mount(n, tape); !r.ok()) return r;
    tape_ = tape;
    volume_ = n;
    file_ = -1;
    return {};
}

// A medium that cannot tell its place is no error: -1 stands for not known, and the tape file is
// then found by its number.
int64_t TapeRecords::locator() {
    media::TapePosition p;
    return tape_->tell(p).ok() ? p.locator : -1;
}

// The end of data, and the position there.  st cannot number the block
// after records that have no mark (block -1): one record back tells
// whether a mark is the last thing on the tape.
// Only the last position is asked of tell(), which costs a drive a
// request for its block address.
media::TapeResult TapeRecords::toEnd(media::TapePosition& p) {
    if (media::TapeResult r = tape_->toEndOfData(); !r.ok()) return r;
    media::TapeStatus status;
    if (media::TapeResult r = tape_->status(status); !r.ok()) return r;
    // A block number above 0 means that records lie after the last mark.
    bool unmarked = status.position.block > 0;
    if (status.position.block < 0) {
        // Stepping back over a mark shows that the last tape file is closed, and the mark is
        // crossed forward again. Stepping back over a record shows that its mark is missing. The
        // beginning of the tape means that it is empty.
        media::TapeResult back = tape_->spaceRecords(-1);
        if (back.condition == media::TapeCondition::TapeMark) {
            if (media::TapeResult r = tape_->spaceFiles(1); !r.ok()) return r;
        } else if (back.ok()) {
            if (media::TapeResult r = tape_->toEndOfData(); !r.ok()) return r;
            unmarked = true;
        } else if (back.condition != media::TapeCondition::BeginOfTape) {
            return back;
        }
    }
    // Without this mark, the new archive would run on in the tape file of the unfinished one.
    if (unmarked)
        if (media::TapeResult r = tape_->writeMark(); !r.ok()) return r;
    return tape_->tell(p);
}

// Whether the last tape file before end is a "continued" label: that
// volume is full, its last archive going on on the next.
media::TapeResult TapeRecords::endsContinued(const media::TapePosition& end, bool& continued) {
    continued = false;
    // At tape file 0 there is no earlier tape file that could hold a label.
    if (end.file <= 0) return {};
    // With the end in tape file 4, the label would be file 3: back over the marks ending 3 and 2,
    // then forward over the latter. With the end in file 1 there is one mark, and the beginning of
    // the tape is already the right place.
    media::TapeResult back = tape_->spaceFiles(-2);
    if (back.ok()) {
        if (media::TapeResult r = tape_->spaceFiles(1); !r.ok()) return r;
    } else if (back.condition != media::TapeCondition::BeginOfTape) {
        return back;
    }
    media::TapeResult r = readInto();
    VolumeLabel label;
    if (r.ok() && parseLabel(buffer_.data(), peekedLength_, label))
        continued = label.kind == VolumeLabel::Kind::Continued;
    if (!r.ok() && r.condition != media::TapeCondition::TapeMark && r.condition != media::TapeCondition::EndOfData &&
        r.condition != media::TapeCondition::BadRecord)
        return r;
    // The check has moved the tape, and the callers write next, so it must go back to the end.
    return tape_->toEndOfData();
}

// Opens the entries that write() then counts up at the back of written_ and runs_, so it must come
// before the first write to a tape file. Where the medium gives no block number, the run gets
// recordsPer -1 and placeOf() names no record.
void TapeRecords::startSegment(const media::TapePosition& p) {
    file_ = streamFile_ = p.file;
    record_ = p.block;
    written_.push_back(TapeFileSeen{volume_, p.file, 0, p.locator, {}});
    runs_.push_back(
        Run{streamEnd_, p.block, recordSize_, 0, p.block >= 0 ? recordsIn(recordSize_) : -1, volume_, p.file});
}

// Goes from volume to volume until one does not end in a "continued" label: writing behind such a
// label would put an archive after the end of a full volume.
media::TapeResult TapeRecords::beginAppend() {
    for (;;) {
        if (media::TapeResult r = learnBlockSize(true); !r.ok()) return r;
        media::TapePosition p;
        if (media::TapeResult r = toEnd(p); !r.ok()) return r;
        bool continued = false;
        if (media::TapeResult r = endsContinued(p, continued); !r.ok()) return r;
        if (!continued) {
            runs_.clear();
            written_.clear();
            streamEnd_ = 0;
            nearEnd_ = switchRefused_ = false;
            // A new number for each archive, so that a reader does not join parts of different
            // ones.
            archive_ = randomId();
            startSegment(p);
            return {};
        }
        std::string next = "volume #" + std::to_string(volume_ + 1);
        if (!acrossVolumes_ || !volumes_)
            return media::TapeResult::fail(media::TapeCondition::EndOfMedium, "the tape is full: its last archive goes on on " +
                                                                    next + " (with -M the archive is written there)");
        std::string why;
        if (!volumes_->offer(volume_ + 1, why))
            return media::TapeResult::fail(media::TapeCondition::EndOfMedium,
                                    "the tape is full and its archives go on on " + next + ": " + why);
        if (media::TapeResult r = mount(volume_ + 1); !r.ok()) return r;
    }
}

// The label takes a whole record, which fits the block size already checked, and a tape file of
// its own. Its offset is the stream's length so far, which the reader compares with its own count.
media::TapeResult TapeRecords::writeLabel(VolumeLabel::Kind kind) {
    VolumeLabel label;
    label.kind = kind;
    label.archive = archive_;
    label.volume = volume_;
    label.offset = streamEnd_;
    std::vector<uint8_t> record = formatLabel(label, recordSize_);
    media::TapeResult r = tape_->writeRecord(record.data(), record.size());
    // The early warning is expected here, as this volume is being closed because of it; the label
    // is written all the same.
    if (!r.ok() && r.condition != media::TapeCondition::EarlyWarning) return r;
    return tape_->writeMark();
}

// This volume's part ends with its mark and the "continued" label; the
// next volume gets the "continuation" label at its end of data, and the
// stream goes on in a tape file after it.
media::TapeResult TapeRecords::nextVolumeForWriting() {
    int next = volume_ + 1;
    // Refused, the archive goes on on this volume past the warning. switchRefused_ keeps write()
    // from asking again at its next record.
    if (!volumes_->offer(next, refusal_)) {
        nearEnd_ = switchRefused_ = true;
        return {};
    }
    if (media::TapeResult r = tape_->writeMark(); !r.ok()) return r;
    if (media::TapeResult r = writeLabel(VolumeLabel::Kind::Continued); !r.ok()) return r;
    // What is still buffered must reach this tape, and its errors be seen, before another one
    // takes its place.
    if (media::TapeResult r = tape_->flush(); !r.ok()) return r;
    if (media::TapeResult r = mount(next); !r.ok()) return r;
    if (media::TapeResult r = learnBlockSize(true); !r.ok()) return r;
    media::TapePosition p;
    if (media::TapeResult r = toEnd(p); !r.ok()) return r;
    bool continued = false;
    if (media::TapeResult r = endsContinued(p, continued); !r.ok()) return r;
    if (continued)
        return media::TapeResult::fail(media::TapeCondition::EndOfMedium,
                                "volume #" + std::to_string(next) + " is full: its own archives go on on another");
    if (media::TapeResult r = writeLabel(VolumeLabel::Kind::Continuation); !r.ok()) return r;
    // Asked after the label's mark, so that the new part starts in the tape file behind the label.
    if (media::TapeResult r = tape_->tell(p); !r.ok()) return r;
    startSegment(p);
    return {};
}

media::TapeResult TapeRecords::write(const uint8_t* data, size_t size) {
    const bool canChange = acrossVolumes_ && volumes_ && !switchRefused_;
    media::TapeResult r = tape_->writeRecord(data, size);
    // The record was not written and is not yet in streamEnd_, so the labels give the offset at
    // which it will start on the next volume.
    if (r.condition == media::TapeCondition::EndOfMedium && canChange) {
        // No room left for it here: it goes first on the next volume.
        if (media::TapeResult changed = nextVolumeForWriting(); !changed.ok()) return changed;
        if (switchRefused_) return r;
        r = tape_->writeRecord(data, size);
    }
    bool warned = r.condition == media::TapeCondition::EarlyWarning;
    // The record did reach the tape. It is counted first and the volume changed afterwards, or the
    // labels would give an offset one record short and the count would go to the new part.
    if (warned) r = media::TapeResult{};
    if (!r.ok()) return r;
    TapeFileSeen& part = written_.back();
    if (part.records == 0) part.first = digestOf(data, size);
    part.records += recordsIn(size);
    ++runs_.back().count;
    streamEnd_ += static_cast<int64_t>(size);
    if (warned) {
        if (canChange) return nextVolumeForWriting();
        nearEnd_ = true;
    }
    return {};
}

// The mark goes before the flush, so that an ok result covers the end of the archive too.
media::TapeResult TapeRecords::endArchive() {
    if (media::TapeResult r = tape_->writeMark(); !r.ok()) return r;
    return tape_->flush();
}

// Offsets must be asked in rising order, because runs that end before the one asked are dropped
// for good; the last run stays.
TapePlace TapeRecords::placeOf(int64_t streamOffset) {
    while (runs_.size() > 1 && runs_[1].start <= streamOffset) runs_.pop_front();
    TapePlace place;
    place.volume = volume_;
    place.file = streamFile_;
    if (runs_.empty()) return place;
    const Run& run = runs_.front();
    place.volume = run.volume;
    place.file = run.file;
    int64_t into = streamOffset - run.start;
    int64_t index = into / static_cast<int64_t>(run.size);
    long within = static_cast<long>(into % static_cast<int64_t>(run.size));
    // Without record numbers the offset counts within the record as written, and place.record
    // keeps its default.
    if (run.firstRecord < 0 || run.recordsPer <= 0) {
        place.offset = within;
        return place;
    }
    // For a run starting at 20480 with records of 10240 bytes, recordsPer 20 and firstRecord 40,
    // offset 31844 is 11364 into it: index 1, within 1124. The medium's records are 512 bytes, so
    // the place is record 40 + 20 + 2 = 62, offset 100.
    long medium = static_cast<long>(run.size) / run.recordsPer;
    place.record = run.firstRecord + static_cast<long>(index) * run.recordsPer + within / medium;
    place.offset = within % medium;
    return place;
}

}  // namespace kit::tar
