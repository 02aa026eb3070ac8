// Writing an archive's records: where it begins at the end of data, each
// record counted into its tape file, the change of volume at the early
// warning, and its end.
#include "kit/tar/records/record_writer.h"

#include <sys/random.h>

#include <algorithm>
#include <optional>

namespace kit::tar {

using media::TapeCondition;
using media::TapePosition;
using media::TapeResult;

namespace {

uint64_t randomId() {
    uint64_t id = 0;
    if (getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) id = 0;
    return id ? id : 1;
}

// The end of data, and the position there.  st cannot number the block
// after records that have no mark (block -1): one record back tells
// whether a mark is the last thing on the tape.
// Only the last position is asked of tell(), which costs a drive a
// request for its block address.
TapeResult toEnd(media::TapeMedium& tape, TapePosition& p) {
    if (TapeResult r = tape.toEndOfData(); !r.ok()) return r;
    media::TapeStatus status;
    if (TapeResult r = tape.status(status); !r.ok()) return r;
    bool unmarked = status.position.block > 0;
    if (status.position.block < 0) {
        TapeResult back = tape.spaceRecords(-1);
        if (back.condition == TapeCondition::TapeMark) {
            if (TapeResult r = tape.spaceFiles(1); !r.ok()) return r;
        } else if (back.ok()) {
            if (TapeResult r = tape.toEndOfData(); !r.ok()) return r;
            unmarked = true;
        } else if (back.condition != TapeCondition::BeginOfTape) {
            return back;
        }
    }
    if (unmarked)
        if (TapeResult r = tape.writeMark(); !r.ok()) return r;
    return tape.tell(p);
}

// The kind of the last tape file before end, when it is a label: after a
// "continued" one the volume is full, its last archive going on on the
// next.
TapeResult lastLabel(MountedVolume& volume, const TapePosition& end, std::optional<VolumeLabel::Kind>& kind) {
    kind.reset();
    if (end.file <= 0) return {};
    media::TapeMedium& tape = volume.tape();
    TapeResult back = tape.spaceFiles(-2);
    if (back.ok()) {
        if (TapeResult r = tape.spaceFiles(1); !r.ok()) return r;
    } else if (back.condition != TapeCondition::BeginOfTape) {
        return back;
    }
    TapeResult r = volume.readRecord();
    VolumeLabel label;
    if (r.ok() && parseLabel(volume.data(), volume.length(), label)) kind = label.kind;
    if (!isData(r) && r.condition != TapeCondition::TapeMark && r.condition != TapeCondition::EndOfData) return r;
    return tape.toEndOfData();
}

}  // namespace

RecordWriter::RecordWriter(media::TapeMedium& tape, size_t recordSize, VolumeChanger* volumes)
    : volume_(tape, recordSize, volumes), recordSize_(recordSize) {}

TapeResult RecordWriter::findEnd(TapePosition& end, bool& continued) {
    if (TapeResult r = volume_.readyToWrite(recordSize_); !r.ok()) return r;
    if (TapeResult r = toEnd(volume_.tape(), end); !r.ok()) return r;
    // The label is read in the mode any record reads in, and the archive
    // written in the mode set.
    if (TapeResult r = volume_.readyToRead(); !r.ok()) return r;
    std::optional<VolumeLabel::Kind> last;
    if (TapeResult r = lastLabel(volume_, end, last); !r.ok()) return r;
    if (TapeResult r = volume_.readyToWrite(recordSize_); !r.ok()) return r;
    continued = last == VolumeLabel::Kind::Continued;
    if (last != VolumeLabel::Kind::Continuation) return {};
    // A continuation label that ends the volume lost its part before a
    // record of it was written: an empty tape file stands for the part, so
    // that the archive appended now is not taken for it.
    if (TapeResult r = volume_.tape().writeMark(); !r.ok()) return r;
    return volume_.tape().tell(end);
}

void RecordWriter::beginPart(const TapePosition& p) {
    written_.push_back(TapeFileSeen{volume(), p.file, 0, p.locator, {}});
    long per = p.block >= 0 ? volume_.recordsIn(recordSize_) : -1;
    runs_.add(TapePlace{volume(), p.file, p.block, 0}, recordSize_, per, 0, headLeft_);
}

TapeResult RecordWriter::beginAppend() {
    for (;;) {
        TapePosition end;
        bool continued = false;
        if (TapeResult r = findEnd(end, continued); !r.ok()) return r;
        if (!continued) {
            runs_.restart(0, RecordRuns::Origin::ArchiveStart);
            written_.clear();
            members_ = MembersInData{};
            pending_.clear();
            headLeft_ = 0;
            archive_ = randomId();
            state_ = State::Appending;
            beginPart(end);
            return {};
        }
        std::string next = "volume #" + std::to_string(volume() + 1);
        if (!acrossVolumes_ || !volume_.changes())
            return TapeResult::fail(TapeCondition::EndOfMedium, "the tape is full: its last archive goes on on " +
                                                                    next + " (with -M the archive is written there)");
        std::string why;
        if (!volume_.offer(volume() + 1, why))
            return TapeResult::fail(TapeCondition::EndOfMedium,
                                    "the tape is full and its archives go on on " + next + ": " + why);
        if (TapeResult r = volume_.mount(volume() + 1); !r.ok()) return r;
    }
}

void RecordWriter::count(const uint8_t* data, size_t size) {
    TapeFileSeen& part = written_.back();
    // The first record as the medium holds it: one block in fixed block
    // mode, as a read in any mode gives it back.
    if (part.records == 0) part.first = digestOf(data, size / static_cast<size_t>(volume_.recordsIn(size)));
    part.records += volume_.recordsIn(size);
    runs_.extend(1);
}

TapeResult RecordWriter::fail(TapeResult r) {
    state_ = State::Failed;
    failure_ = r;
    return r;
}

TapeResult RecordWriter::write(const uint8_t* data, size_t size) {
    // A change of volume that failed cut the archive off where this
    // volume's part ended: nothing more of it goes on any tape.
    if (state_ == State::SwitchingVolume) return switchFailure_;
    if (state_ == State::Failed) return failure_;
    if (state_ == State::Ended) return TapeResult::fail(TapeCondition::Invalid, "no archive is being written");
    if (size != recordSize_) return TapeResult::fail(TapeCondition::Invalid, "a record of another size");
    if (pending_.empty()) return putRecord(data, 0);
    pending_.insert(pending_.end(), data, data + size);
    return putPending();
}

void RecordWriter::memberData(std::string name, int64_t start, int64_t size) {
    members_.add(std::move(name), start, size, runs_.end());
}

TapeResult RecordWriter::putPending() {
    while (pending_.size() >= recordSize_ && (state_ == State::Appending || state_ == State::NearEnd)) {
        // Taken out first: a change of volume puts the next part's
        // headers in front.
        taken_.assign(pending_.begin(), pending_.begin() + static_cast<long>(recordSize_));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(recordSize_));
        const size_t head = std::min(headLeft_, recordSize_);
        headLeft_ -= head;
        if (TapeResult r = putRecord(taken_.data(), head); !r.ok()) return r;
    }
    return {};
}

TapeResult RecordWriter::putRecord(const uint8_t* record, size_t head) {
    const bool canChange = mayChangeVolume();
    TapeResult r = volume_.tape().writeRecord(record, recordSize_);
    if (r.condition == TapeCondition::EndOfMedium && canChange) {
        // No room left for it here: its bytes of the stream go first on
        // the next volume, after that part's headers.
        std::vector<uint8_t> stream(record + head, record + recordSize_);
        if (TapeResult changed = switchVolume(); !changed.ok()) return changed;
        if (state_ == State::NearEnd) return r;
        pending_.insert(pending_.begin() + static_cast<long>(headLeft_), stream.begin(), stream.end());
        return putPending();
    }
    const bool warned = r.condition == TapeCondition::EarlyWarning;
    if (!warned && !r.ok()) return fail(r);
    count(record, recordSize_);
    if (!warned) return {};
    if (canChange) return switchVolume();
    state_ = State::NearEnd;
    return {};
}

TapeResult RecordWriter::writeLabel(VolumeLabel::Kind kind) {
    VolumeLabel label;
    label.kind = kind;
    label.archive = archive_;
    label.volume = volume();
    label.offset = runs_.end();
    std::vector<uint8_t> record = formatLabel(label, recordSize_);
    TapeResult r = volume_.tape().writeRecord(record.data(), record.size());
    if (!r.ok() && r.condition != TapeCondition::EarlyWarning) return r;
    return volume_.tape().writeMark();
}

TapeResult RecordWriter::switchVolume() {
    const int next = volume() + 1;
    if (!volume_.offer(next, refusal_)) {
        state_ = State::NearEnd;
        return {};
    }
    state_ = State::SwitchingVolume;
    switchFailure_ = endPartHere();
    if (switchFailure_.ok()) switchFailure_ = beginPartOn(next);
    if (switchFailure_.ok()) state_ = State::Appending;
    return switchFailure_;
}

TapeResult RecordWriter::endPartHere() {
    if (TapeResult r = volume_.tape().writeMark(); !r.ok()) return r;
    if (TapeResult r = writeLabel(VolumeLabel::Kind::Continued); !r.ok()) return r;
    return volume_.tape().flush();
}

TapeResult RecordWriter::beginPartOn(int next) {
    if (TapeResult r = volume_.mount(next); !r.ok()) return r;
    TapePosition p;
    bool continued = false;
    if (TapeResult r = findEnd(p, continued); !r.ok()) return r;
    if (continued)
        return TapeResult::fail(TapeCondition::EndOfMedium,
                                "volume #" + std::to_string(next) + " is full: its own archives go on on another");
    if (TapeResult r = writeLabel(VolumeLabel::Kind::Continuation); !r.ok()) return r;
    if (TapeResult r = volume_.tape().tell(p); !r.ok()) return r;
    headOfPart(next);
    beginPart(p);
    return {};
}

void RecordWriter::headOfPart(int next) {
    // The stream's bytes held back belong after the new headers; those of
    // a part that got no record are dropped.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(headLeft_));
    headLeft_ = 0;
    std::optional<ContinuedMember> member = members_.at(runs_.end());
    if (!member) return;
    std::vector<uint8_t> head = formatContinuationHead(*member, next);
    // GNU tar takes them from the part's first record.
    if (head.size() > recordSize_) return;
    pending_.insert(pending_.begin(), head.begin(), head.end());
    headLeft_ = head.size();
}

TapeResult RecordWriter::endArchive() {
    // What a part's headers held back goes out first, the last record
    // padded.
    while (!pending_.empty() && (state_ == State::Appending || state_ == State::NearEnd)) {
        pending_.resize((pending_.size() + recordSize_ - 1) / recordSize_ * recordSize_, 0);
        if (TapeResult r = putPending(); !r.ok()) break;
    }
    // Only an archive being appended to has a tape file to end: one ended
    // already has its mark, and after a failed change of volume the
    // medium writes the mark owed by the records it took.
    if (state_ == State::Appending || state_ == State::NearEnd) {
        TapeResult r = volume_.tape().writeMark();
        if (r.ok()) r = volume_.tape().flush();
        if (!r.ok()) fail(r);
    }
    if (state_ != State::Failed) {
        state_ = State::Ended;
        return volume_.tape().flush();
    }
    endCutFile();
    state_ = State::Ended;
    return failure_;
}

// A failed write may have lost records the medium took (an image cut back
// to its last whole record, a drive that no longer knows where it stands),
// and only the end of data says where the tape file now ends: there it gets
// its mark, unless nothing of it is left.
void RecordWriter::endCutFile() {
    markMissing_.clear();
    TapePosition end;
    TapeResult r = toEnd(volume_.tape(), end);
    if (r.ok()) r = volume_.tape().flush();
    if (!r.ok()) markMissing_ = r.detail;
}

}  // namespace kit::tar
