// Reading an archive's stream: tape file after tape file from the
// beginning, each record taken into the runs that place it, passed over in
// whole records where they all have one size, and at the mark ending a
// tape file whose archive goes on, on to its continuation on the next
// volume.
#include "kit/tar/records/record_reader.h"

#include <algorithm>
#include <string>

#include "kit/tar/records/continuation_head.h"

namespace kit::tar {

using media::TapeCondition;
using media::TapeResult;

RecordReader::RecordReader(media::TapeMedium& tape, size_t recordSize, VolumeChanger* volumes)
    : volume_(tape, recordSize, volumes) {}

TapeResult RecordReader::rewind() {
    if (TapeResult r = volume_.mount(1); !r.ok()) return r;
    if (TapeResult r = volume_.readyToRead(); !r.ok()) return r;
    if (TapeResult r = volume_.tape().rewind(); !r.ok()) return r;
    file_ = 0;
    record_ = 0;
    state_ = State::BeforeFile;
    runs_.restart(0, RecordRuns::Origin::ArchiveStart);
    cut_ = 0;
    return {};
}

void RecordReader::take(size_t size, long count, size_t lead) {
    if (count <= 0) return;
    long per = volume_.recordsIn(size);
    runs_.add(TapePlace{volume(), streamFile_, record_, 0}, size, per, count, lead);
    record_ += per * count;
    if (followBare_) noteTail();
}

void RecordReader::noteTail() {
    const uint8_t* data = volume_.data();
    const size_t length = volume_.length();
    size_t zeros = 0;
    while (zeros < length && zeros < kEndBlocks && data[length - 1 - zeros] == 0) ++zeros;
    zeroTail_ = zeros == length ? std::min(zeroTail_ + length, kEndBlocks) : zeros;
}

void RecordReader::startStream(int64_t locator) {
    runs_.restart(0, RecordRuns::Origin::ArchiveStart);
    cut_ = 0;
    record_ = 0;
    streamFile_ = file_;
    readToMark_ = false;
    zeroTail_ = 0;
    current_ = TapeFileSeen{volume(), file_, -1, locator, volume_.digest()};
    take(volume_.length());
    state_ = State::FirstRecordPeeked;
}

void RecordReader::fileDone(long records) {
    current_.records = records;
    seen_.push_back(current_);
    ended_ = current_;
}

void RecordReader::passedMark() {
    ++file_;
    record_ = 0;
}

std::vector<TapeFileSeen> RecordReader::takeFilesSeen() {
    std::vector<TapeFileSeen> out;
    out.swap(seen_);
    return out;
}

std::vector<std::string> RecordReader::takeNotes() {
    std::vector<std::string> out;
    out.swap(notes_);
    return out;
}

TapeResult RecordReader::nextRecord(int64_t& locator) {
    if (state_ == State::NextFileAhead) {
        state_ = State::BeforeFile;
        locator = ahead_.locator;
        return ahead_.result;
    }
    locator = countEverything_ ? volume_.locator() : -1;
    return volume_.readRecord();
}

// Not an archive of its own: a label, and after a "continuation" label
// the part of an archive begun on the volume before, which is read from
// there.
TapeResult RecordReader::passLabel(const VolumeLabel& label) {
    bool part = label.kind == VolumeLabel::Kind::Continuation;
    if (part)
        notes_.push_back(tapeFileText(volume(), file_ + 1) + " goes on with an archive begun on volume #" +
                         std::to_string(label.volume - 1) + "; it is read from there");
    for (int files = part ? 2 : 1; files > 0 && state_ != State::AtEndOfData; --files) {
        TapeResult passed = volume_.tape().spaceFiles(1);
        if (passed.condition == TapeCondition::EndOfData)
            state_ = State::AtEndOfData;
        else if (!passed.ok())
            return passed;
        ++file_;
    }
    record_ = 0;
    return {};
}

TapeResult RecordReader::nextFile(bool& found) {
    found = false;
    if (inStream())
        if (TapeResult r = endFile(); !r.ok()) return r;
    while (state_ != State::AtEndOfData) {
        int64_t at = -1;
        TapeResult r = nextRecord(at);
        if (r.condition == TapeCondition::TapeMark) {
            passedMark();  // an empty tape file
            continue;
        }
        if (r.condition == TapeCondition::EndOfData) {
            state_ = State::AtEndOfData;
            break;
        }
        if (!isData(r)) return r;
        VolumeLabel label;
        if (parseLabel(volume_.data(), volume_.length(), label)) {
            if (TapeResult passed = passLabel(label); !passed.ok()) return passed;
            continue;
        }
        startStream(at);
        found = true;
        return r;
    }
    return {};
}

TapeResult RecordReader::giveOut(const uint8_t*& data, size_t& length) {
    data = volume_.data();
    length = volume_.length();
    if (cut_ == 0) return {};
    if (length <= cut_) {
        length = 0;
        return TapeResult::fail(TapeCondition::Invalid, "the record at that place is shorter than the offset");
    }
    data += cut_;
    length -= cut_;
    cut_ = 0;
    return {};
}

TapeResult RecordReader::read(const uint8_t*& data, size_t& length) {
    data = volume_.data();
    length = 0;
    switch (state_) {
    case State::FirstRecordPeeked: state_ = State::InFile; return giveOut(data, length);
    case State::InFile: return readInFile(data, length);
    case State::PartStart: return readPartStart(data, length);
    case State::AtMark: return afterMark(data, length);
    case State::BeforeFile:
    case State::NextFileAhead:
    case State::AtEndOfData: return {};
    }
    return {};
}

TapeResult RecordReader::readInFile(const uint8_t*& data, size_t& length) {
    TapeResult r = volume_.readRecord();
    if (r.condition == TapeCondition::TapeMark) {
        fileDone(record_);
        passedMark();
        state_ = State::AtMark;
        return afterMark(data, length);
    }
    if (r.condition == TapeCondition::EndOfData) {
        fileDone(record_);
        state_ = State::AtEndOfData;
        return followBareEnd(data, length);
    }
    if (!isData(r)) return r;
    take(volume_.length());
    TapeResult given = giveOut(data, length);
    return given.ok() ? r : given;
}

// The next tape file's first record: continued, with label, when it is
// the "continued" label that says the stream goes on on the next volume;
// else it is kept for nextFile().
TapeResult RecordReader::lookPastMark(VolumeLabel& label, bool& continued) {
    continued = false;
    state_ = State::BeforeFile;
    int64_t at = countEverything_ ? volume_.locator() : -1;
    TapeResult r = volume_.readRecord();
    if (r.condition == TapeCondition::TapeMark) {
        passedMark();
        return {};
    }
    if (r.condition == TapeCondition::EndOfData) {
        state_ = State::AtEndOfData;
        return {};
    }
    if (!isData(r)) return r;
    continued =
        r.ok() && parseLabel(volume_.data(), volume_.length(), label) && label.kind == VolumeLabel::Kind::Continued;
    if (continued) return {};
    state_ = State::NextFileAhead;
    ahead_.result = r;
    ahead_.locator = at;
    return {};
}

TapeResult RecordReader::afterMark(const uint8_t*& data, size_t& length) {
    VolumeLabel label;
    bool continued = false;
    if (TapeResult r = lookPastMark(label, continued); !r.ok()) return r;
    if (!continued) return state_ == State::AtEndOfData ? followBareEnd(data, length) : TapeResult{};
    if (runs_.origin() == RecordRuns::Origin::ArchiveStart && label.offset != runs_.end())
        return brokenOff(State::BeforeFile,
                         tapeFileText(volume(), file_) + ": the volume label does not fit the archive before it");
    if (TapeResult r = toContinuation(label); !r.ok()) return r;
    return readPartStart(data, length);
}

TapeResult RecordReader::readPartStart(const uint8_t*& data, size_t& length) {
    TapeResult r = volume_.readRecord();
    if (r.condition == TapeCondition::TapeMark) {
        passedMark();
        return brokenOff(State::BeforeFile, wantedOn(volume()) + ", where nothing follows its label");
    }
    if (r.condition == TapeCondition::EndOfData)
        return brokenOff(State::AtEndOfData, wantedOn(volume()) + ", where nothing follows its label");
    if (!isData(r)) return r;
    current_.first = volume_.digest();
    return givePartStart(r, data, length);
}

TapeResult RecordReader::givePartStart(const TapeResult& r, const uint8_t*& data, size_t& length) {
    const size_t head = continuationHeadLength(volume_.data(), volume_.length());
    state_ = State::InFile;
    take(volume_.length(), 1, head);
    if (head >= volume_.length()) return readInFile(data, length);
    cut_ = head;
    giveOut(data, length);
    return r;
}

TapeResult RecordReader::followBareEnd(const uint8_t*& data, size_t& length) {
    if (!followBare_ || zeroTail_ >= kEndBlocks) return {};
    const int next = volume() + 1;
    std::string why;
    if (TapeResult r = mountNext(next, why); !r.ok()) {
        notes_.push_back("the archive of " + tapeFileText(current_.volume, current_.file) + " may go on on volume #" +
                         std::to_string(next) + ": " + why);
        return {};
    }
    file_ = 0;
    record_ = 0;
    const int64_t at = countEverything_ ? volume_.locator() : -1;
    TapeResult r = volume_.readRecord();
    if (r.condition == TapeCondition::TapeMark) {
        passedMark();
        state_ = State::BeforeFile;
        return {};
    }
    if (r.condition == TapeCondition::EndOfData) return {};
    if (!isData(r)) return r;
    VolumeLabel label;
    if (parseLabel(volume_.data(), volume_.length(), label)) {
        // A volume of our own: read as it is, for nextFile().
        state_ = State::NextFileAhead;
        ahead_.result = r;
        ahead_.locator = at;
        return {};
    }
    streamFile_ = 0;
    readToMark_ = false;
    current_ = TapeFileSeen{volume(), 0, -1, at, volume_.digest()};
    return givePartStart(r, data, length);
}

TapeResult RecordReader::brokenOff(State next, const std::string& why) {
    state_ = next;
    return TapeResult::fail(TapeCondition::Damaged, why);
}

std::string RecordReader::wantedOn(int volume) { return "the archive goes on on volume #" + std::to_string(volume); }

TapeResult RecordReader::mountNext(int n, std::string& why) {
    if (!volume_.changes()) {
        why = "no other volume can be had here";
        return TapeResult::fail(TapeCondition::NoTape, why);
    }
    if (!volume_.offer(n, why)) return TapeResult::fail(TapeCondition::NoTape, why);
    TapeResult r = volume_.mount(n);
    if (r.ok()) r = volume_.readyToRead();
    if (r.ok()) r = volume_.tape().rewind();
    if (!r.ok()) why = r.detail;
    return r;
}

TapeResult RecordReader::toContinuation(const VolumeLabel& label) {
    const int next = volume() + 1;
    const std::string wanted = wantedOn(next);
    std::string why;
    if (TapeResult r = mountNext(next, why); !r.ok())
        return TapeResult::fail(TapeCondition::NoTape, wanted + ": " + why);
    file_ = 0;
    if (TapeResult r = findContinuation(label.archive, label.offset, wanted); !r.ok()) return r;
    streamFile_ = file_;
    record_ = 0;
    readToMark_ = false;
    current_ = TapeFileSeen{volume(), file_, -1, countEverything_ ? volume_.locator() : -1, {}};
    return {};
}

// Tape file after tape file from the beginning of the volume, to just
// after the archive's "continuation" label.  Where the volume holds no
// part of the archive, its own tape files are read from its beginning.
TapeResult RecordReader::findContinuation(uint64_t archive, int64_t offset, const std::string& wanted) {
    for (;;) {
        record_ = 0;
        TapeResult r = volume_.readRecord();
        if (r.condition == TapeCondition::TapeMark) {
            ++file_;
            continue;
        }
        if (r.condition == TapeCondition::EndOfData) {
            if (TapeResult back = volume_.tape().rewind(); !back.ok()) return back;
            file_ = 0;
            return brokenOff(State::BeforeFile, wanted + ", which holds no part of it (no label of it found)");
        }
        if (!isData(r)) return r;
        VolumeLabel label;
        bool ours = parseLabel(volume_.data(), volume_.length(), label) &&
                    label.kind == VolumeLabel::Kind::Continuation && label.archive == archive;
        if (TapeResult passed = volume_.tape().spaceFiles(1); !passed.ok())
            return passed.condition == TapeCondition::EndOfData
                       ? brokenOff(State::AtEndOfData, wanted + ", which ends after its label")
                       : passed;
        ++file_;
        if (!ours) continue;
        if (runs_.origin() == RecordRuns::Origin::ArchiveStart && label.offset != offset) {
            // The part after it is of this archive, and no use: passed too.
            TapeResult passed = volume_.tape().spaceFiles(1);
            if (!passed.ok() && passed.condition != TapeCondition::EndOfData) return passed;
            ++file_;
            return brokenOff(
                passed.ok() ? State::BeforeFile : State::AtEndOfData,
                "the label of volume #" + std::to_string(volume()) + " does not fit the part on the volume before");
        }
        return {};
    }
}

TapeResult RecordReader::skip(int64_t want, int64_t& skipped) {
    skipped = 0;
    if (state_ != State::InFile || readToMark_ || !runs_.oneSize() || runs_.empty()) return {};
    const size_t size = runs_.last().size;
    const long per = runs_.last().perRecord;
    if (per <= 0) return {};
    long records = static_cast<long>(want / static_cast<int64_t>(size));
    if (records == 0) return {};
    const long start = record_;
    zeroTail_ = 0;  // what is passed is not seen
    TapeResult r = volume_.tape().spaceRecords(records * per);
    // Past a mark where the stream may go on, only the label after it, or
    // the records read, say how much was passed.
    if (r.condition == TapeCondition::TapeMark && (r.done < 0 || followBare_))
        return skippedToMark(records * static_cast<int64_t>(size), r.done < 0 ? -1 : r.done / per, skipped);
    if (r.condition == TapeCondition::EndOfData && followBare_) return takeBack(start);
    long crossed = r.done > 0 ? r.done / per : 0;
    passOver(crossed);
    skipped = crossed * static_cast<int64_t>(size);
    if (r.condition == TapeCondition::TapeMark) {
        // The tape file ended: the stream ends here or goes on elsewhere,
        // as the next read finds out.
        fileDone(record_);
        passedMark();
        state_ = State::AtMark;
        return {};
    }
    if (r.condition == TapeCondition::EndOfData) {
        fileDone(r.done < 0 ? -1 : record_);
        state_ = State::AtEndOfData;
        return {};
    }
    return r;
}

TapeResult RecordReader::takeBack(long start) {
    Missing missing = Missing::Nothing;
    if (TapeResult r = reach(TapeFileSeen{volume(), streamFile_, -1, current_.locator, {}}, start, missing); !r.ok())
        return r;
    state_ = State::InFile;
    readToMark_ = true;
    return {};
}

void RecordReader::passOver(long count) {
    runs_.extend(count);
    record_ += runs_.last().perRecord * count;
}

// A drive does not count the records a space passed when it meets a mark.
// Where the stream goes on on the next volume, the "continued" label after
// the mark says where its part here ended, and so what was passed; the
// stream then goes on after the continuation label.  Where the stream
// ends at the mark (the archive is cut short) nothing is counted.
TapeResult RecordReader::skippedToMark(int64_t most, long crossed, int64_t& skipped) {
    const int64_t end = runs_.end();
    const long start = record_;
    passedMark();
    VolumeLabel label;
    bool continued = false;
    TapeResult looked = lookPastMark(label, continued);
    // GNU tar's volume goes on at a bare end: a short last record is no
    // record of the run, so only the records read say where its part ends.
    if (looked.ok() && !continued && followBare_ && state_ == State::AtEndOfData) return takeBack(start);
    if (!looked.ok() || !continued) {
        // The stream ends at the mark.
        if (crossed >= 0) {
            runs_.extend(crossed);
            skipped = crossed * static_cast<int64_t>(runs_.last().size);
        }
        fileDone(crossed < 0 ? -1 : start + crossed * runs_.last().perRecord);
        return looked;
    }
    // Entered at a place, the stream does not know the archive's offset the
    // label counts from.
    if (runs_.origin() != RecordRuns::Origin::ArchiveStart) return takeBack(start);
    const size_t size = runs_.last().size;
    const int64_t counted = label.offset - end;
    if (counted < 0 || counted > most || counted % static_cast<int64_t>(size) != 0)
        return TapeResult::fail(TapeCondition::Damaged, tapeFileText(volume(), file_) +
                                                            ": the volume label does not fit the archive before it");
    record_ = start;
    passOver(static_cast<long>(counted / static_cast<int64_t>(size)));
    fileDone(record_);
    if (TapeResult r = toContinuation(label); !r.ok()) return r;
    state_ = State::PartStart;
    skipped = counted;
    return {};
}

TapeResult RecordReader::endFile() {
    if (!inStream()) return {};
    const bool atMark = state_ == State::AtMark;
    state_ = State::BeforeFile;
    cut_ = 0;
    if (atMark) return {};
    if (countEverything_) {
        if (TapeResult r = countToMark(); !r.ok()) return r;
    } else {
        TapeResult r = volume_.tape().spaceFiles(1);
        if (r.condition == TapeCondition::EndOfData) {
            state_ = State::AtEndOfData;
            return {};
        }
        if (!r.ok()) return r;
    }
    passedMark();
    return {};
}

TapeResult RecordReader::countToMark() {
    for (;;) {
        TapeResult r = volume_.readRecord();
        if (r.condition == TapeCondition::TapeMark) break;
        if (r.condition == TapeCondition::EndOfData) {
            state_ = State::AtEndOfData;
            break;
        }
        if (!isData(r)) return r;
        record_ += volume_.recordsIn(volume_.length());
    }
    fileDone(record_);
    return {};
}

}  // namespace kit::tar
