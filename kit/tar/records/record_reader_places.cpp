// The record reader at places a tape directory gave: a stream begun at a
// member's record, the start of a tape file to read on from, and the
// looks at a tape file (its length, what follows it, its first record)
// that tell whether the directory fits the tape.
#include <algorithm>
#include <string>

#include "kit/tar/records/record_reader.h"

namespace kit::tar {

using media::TapeCondition;
using media::TapeResult;

TapeResult RecordReader::reach(const TapeFileSeen& file, long record, Missing& missing) {
    missing = Missing::Nothing;
    if (TapeResult r = volume_.mount(file.volume); !r.ok()) return r;
    // The status that gives the block size says where the tape stands.
    media::TapePosition standing{-1, -1, -1};
    if (TapeResult r = volume_.readyToRead(&standing); !r.ok()) return r;
    state_ = State::BeforeFile;
    cut_ = 0;
    TapeSpot spot;
    TapeResult r = moveToRecord(volume_.tape(), file, std::max(record, 0L), standing, spot, missing);
    if (spot.file >= 0) {
        file_ = spot.file;
        streamFile_ = file.file;
        record_ = spot.record;
    }
    return r;
}

TapeResult RecordReader::seek(const TapeFileSeen& file, const TapePlace& place) {
    Missing missing = Missing::Nothing;
    if (TapeResult r = reach(file, place.record, missing); !r.ok()) return r;
    record_ = place.record;
    runs_.restart(-place.offset, RecordRuns::Origin::Place);
    cut_ = static_cast<size_t>(place.offset);
    state_ = State::InFile;
    readToMark_ = false;
    zeroTail_ = 0;
    current_ = TapeFileSeen{file.volume, file.file, -1, file.locator, {}};
    return {};
}

TapeResult RecordReader::standAt(const TapeFileSeen& file) {
    Missing missing = Missing::Nothing;
    TapeResult r = reach(file, 0, missing);
    if (missing == Missing::File) {
        state_ = State::AtEndOfData;
        return {};
    }
    return r;
}

TapeResult RecordReader::archiveFollows(bool& more) {
    more = false;
    for (;;) {
        TapeResult r = volume_.readRecord();
        if (r.condition == TapeCondition::TapeMark) continue;  // an empty tape file
        if (r.condition == TapeCondition::EndOfData) return {};
        if (!isData(r)) return r;
        VolumeLabel label;
        more = !parseLabel(volume_.data(), volume_.length(), label);
        return {};
    }
}

TapeResult RecordReader::archiveAfter(const TapeFileSeen& file, bool& more) {
    more = false;
    Missing missing = Missing::Nothing;
    TapeResult r = reach(TapeFileSeen{file.volume, file.file + 1, -1, -1, {}}, 0, missing);
    if (missing == Missing::File) return {};  // the tape file has no mark: nothing after it
    if (!r.ok()) return r;
    return archiveFollows(more);
}

namespace {

// Why a tape file of counted records does not fit file.records.
std::string countDiffers(const TapeFileSeen& file, long counted) {
    return tapeFileText(file.volume, file.file) + " holds " + (counted < file.records ? "fewer" : "more") +
           " records than " + std::to_string(file.records);
}

}  // namespace

TapeResult RecordReader::checkFile(const TapeFileSeen& file, bool last, bool& matches, bool& moreFiles,
                                   std::string& why) {
    matches = moreFiles = false;
    if (file.records < 0) {
        matches = true;  // nothing to check it by
        return {};
    }
    // Read through to its mark just now (its archive may have gone on on
    // the next volume since): the count is at hand.  Only what follows it
    // needs the tape there.
    if (ended_.volume == file.volume && ended_.file == file.file && ended_.records >= 0) {
        matches = ended_.records == file.records;
        if (!matches) why = countDiffers(file, ended_.records);
        return matches && last ? archiveAfter(file, moreFiles) : TapeResult{};
    }
    return countOnTape(file, last, matches, moreFiles, why);
}

// The tape file's last record, as file.records says, spaced to: the mark
// must come next.
TapeResult RecordReader::countOnTape(const TapeFileSeen& file, bool last, bool& matches, bool& moreFiles,
                                     std::string& why) {
    Missing missing = Missing::Nothing;
    if (TapeResult r = reach(file, file.records, missing); !r.ok()) {
        if (missing != Missing::Record) return r;
        why = countDiffers(file, 0);
        return {};
    }
    TapeResult r = volume_.readRecord();
    if (isData(r)) {
        why = countDiffers(file, file.records + 1);
        return {};
    }
    if (r.condition != TapeCondition::TapeMark && r.condition != TapeCondition::EndOfData) return r;
    matches = true;
    if (last && r.condition == TapeCondition::TapeMark) return archiveFollows(moreFiles);
    return {};
}

TapeResult RecordReader::firstRecord(const TapeFileSeen& file, RecordDigest& out) {
    out = RecordDigest{};
    Missing missing = Missing::Nothing;
    if (TapeResult r = reach(file, 0, missing); !r.ok()) return r;
    TapeResult r = volume_.readRecord();
    if (isData(r))
        out = volume_.digest();
    else if (r.condition != TapeCondition::TapeMark && r.condition != TapeCondition::EndOfData)
        return r;
    return {};
}

}  // namespace kit::tar
