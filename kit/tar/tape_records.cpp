// Records to and from the medium, with the runs of equal records that say
// where each byte of the stream lies.
#include "tape_records.h"

#include <string>

namespace tar {

using kit::TapeCondition;
using kit::TapeResult;

namespace {

size_t roundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

TapeRecords::TapeRecords(kit::TapeMedium& tape, size_t recordSize)
    : tape_(tape), recordSize_(recordSize), buffer_(recordSize) {}

void TapeRecords::addRun(size_t size, long per) {
    if (!runs_.empty()) {
        Run& last = runs_.back();
        if (last.size == size && last.recordsPer == per) {
            ++last.count;
            streamEnd_ += static_cast<int64_t>(size);
            record_ += per;
            return;
        }
    }
    runs_.push_back(Run{streamEnd_, record_, size, 1, per});
    streamEnd_ += static_cast<int64_t>(size);
    record_ += per;
}

TapeResult TapeRecords::learnBlockSize(bool writing) {
    kit::TapeStatus status;
    if (TapeResult r = tape_.status(status); !r.ok()) return r;
    if (!status.loaded) return TapeResult::fail(TapeCondition::NoTape, "no tape loaded (TAPE.EXE LOAD loads it)");
    if (writing && status.writeProtected.value_or(false))
        return TapeResult::fail(TapeCondition::WriteProtected, "the tape is write-protected");
    blockSize_ = status.blockSize;
    if (!writing && blockSize_ != 0) {
        // A read asks for whole blocks.
        buffer_.resize(roundUp(buffer_.size(), blockSize_));
        return {};
    }
    if (blockSize_ != 0 && recordSize_ % blockSize_ != 0)
        return TapeResult::fail(TapeCondition::Invalid, "records of " + std::to_string(recordSize_) +
                                                            " bytes are no whole number of the tape's " +
                                                            std::to_string(blockSize_) +
                                                            "-byte blocks (-b sets the record size)");
    return {};
}

TapeResult TapeRecords::beginAppend() {
    if (TapeResult r = learnBlockSize(true); !r.ok()) return r;
    if (TapeResult r = tape_.toEndOfData(); !r.ok()) return r;
    kit::TapePosition p;
    if (TapeResult r = tape_.tell(p); !r.ok()) return r;
    if (p.block > 0) {
        // The last tape file was left without its mark.
        if (TapeResult r = tape_.writeMark(); !r.ok()) return r;
        if (TapeResult r = tape_.tell(p); !r.ok()) return r;
    }
    file_ = streamFile_ = p.file;
    runs_.clear();
    streamEnd_ = 0;
    nearEnd_ = false;
    // The shape every record will have, for places not yet written.
    record_ = p.block;
    runs_.push_back(Run{0, p.block, recordSize_, 0, p.block >= 0 ? recordsIn(recordSize_) : -1});
    return {};
}

TapeResult TapeRecords::write(const uint8_t* data, size_t size) {
    TapeResult r = tape_.writeRecord(data, size);
    if (r.condition == TapeCondition::EarlyWarning) {
        nearEnd_ = true;
        r = TapeResult{};
    }
    if (!r.ok()) return r;
    Run& last = runs_.back();
    ++last.count;
    streamEnd_ += static_cast<int64_t>(size);
    return {};
}

TapeResult TapeRecords::endArchive() {
    if (TapeResult r = tape_.writeMark(); !r.ok()) return r;
    return tape_.flush();
}

TapeResult TapeRecords::rewind() {
    if (TapeResult r = learnBlockSize(false); !r.ok()) return r;
    if (TapeResult r = tape_.rewind(); !r.ok()) return r;
    file_ = 0;
    record_ = 0;
    inFile_ = peeked_ = atEndOfData_ = false;
    runs_.clear();
    streamEnd_ = 0;
    return {};
}

TapeResult TapeRecords::readInto() {
    for (;;) {
        size_t length = 0;
        TapeResult r = tape_.readRecord(buffer_.data(), buffer_.size(), length);
        if (r.condition != TapeCondition::RecordTooLarge) {
            peekedLength_ = length;
            return r;
        }
        size_t unit = blockSize_ ? blockSize_ : 512;
        size_t want = roundUp(length > buffer_.size() ? length : buffer_.size() * 2, unit);
        size_t limit = kit::kMaxRecord / unit * unit;
        if (buffer_.size() >= limit) return r;
        buffer_.resize(want < limit ? want : limit);
    }
}

TapeResult TapeRecords::nextFile(bool& found) {
    found = false;
    if (inFile_)
        if (TapeResult r = endFile(); !r.ok()) return r;
    while (!atEndOfData_) {
        TapeResult r = readInto();
        if (r.condition == TapeCondition::TapeMark) {
            ++file_;  // an empty tape file
            record_ = 0;
            continue;
        }
        if (r.condition == TapeCondition::EndOfData) {
            atEndOfData_ = true;
            break;
        }
        if (!r.ok() && r.condition != TapeCondition::BadRecord) return r;
        runs_.clear();
        streamEnd_ = 0;
        uniform_ = true;
        addRun(peekedLength_, recordsIn(peekedLength_));
        streamFile_ = file_;
        inFile_ = peeked_ = found = true;
        return r;
    }
    return {};
}

TapeResult TapeRecords::read(const uint8_t*& data, size_t& length) {
    data = buffer_.data();
    length = 0;
    if (peeked_) {
        peeked_ = false;
        length = peekedLength_;
        return {};
    }
    if (!inFile_) return {};
    TapeResult r = readInto();
    if (r.condition == TapeCondition::TapeMark) {
        inFile_ = false;
        ++file_;
        record_ = 0;
        return {};
    }
    if (r.condition == TapeCondition::EndOfData) {
        inFile_ = false;
        atEndOfData_ = true;
        return {};
    }
    if (!r.ok() && r.condition != TapeCondition::BadRecord) return r;
    if (!runs_.empty() && runs_.front().size != peekedLength_) uniform_ = false;
    addRun(peekedLength_, recordsIn(peekedLength_));
    data = buffer_.data();  // the buffer may have grown
    length = peekedLength_;
    return r;
}

TapeResult TapeRecords::skip(int64_t want, int64_t& skipped) {
    skipped = 0;
    if (!inFile_ || peeked_ || !uniform_ || runs_.empty()) return {};
    const Run& last = runs_.back();
    if (last.recordsPer <= 0) return {};
    long records = static_cast<long>(want / static_cast<int64_t>(last.size));
    if (records == 0) return {};
    TapeResult r = tape_.spaceRecords(records * last.recordsPer);
    long crossed = r.done > 0 ? r.done / last.recordsPer : 0;
    size_t size = last.size;
    long per = last.recordsPer;
    for (long i = 0; i < crossed; ++i) addRun(size, per);
    skipped = crossed * static_cast<int64_t>(size);
    if (r.condition == TapeCondition::TapeMark) {
        // The archive ended early; what it lacks the reader reports.
        inFile_ = false;
        ++file_;
        record_ = 0;
        return {};
    }
    if (r.condition == TapeCondition::EndOfData) {
        inFile_ = false;
        atEndOfData_ = true;
        return {};
    }
    return r;
}

TapeResult TapeRecords::endFile() {
    if (!inFile_) return {};
    inFile_ = peeked_ = false;
    TapeResult r = tape_.spaceFiles(1);
    if (r.condition == TapeCondition::EndOfData) {
        atEndOfData_ = true;
        return {};
    }
    if (!r.ok()) return r;
    ++file_;
    record_ = 0;
    return {};
}

TapePlace TapeRecords::placeOf(int64_t streamOffset) {
    while (runs_.size() > 1 && runs_[1].start <= streamOffset) runs_.pop_front();
    TapePlace place;
    place.file = streamFile_;
    if (runs_.empty()) return place;
    const Run& run = runs_.front();
    int64_t into = streamOffset - run.start;
    int64_t index = into / static_cast<int64_t>(run.size);
    long within = static_cast<long>(into % static_cast<int64_t>(run.size));
    if (run.firstRecord < 0 || run.recordsPer <= 0) {
        place.offset = within;
        return place;
    }
    long medium = static_cast<long>(run.size) / run.recordsPer;
    place.record = run.firstRecord + static_cast<long>(index) * run.recordsPer + within / medium;
    place.offset = within % medium;
    return place;
}

}  // namespace tar
