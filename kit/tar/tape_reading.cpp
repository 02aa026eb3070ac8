// Reading records: tape file after tape file from the beginning, or from a
// place a tape directory gave; at the mark ending a tape file whose
// archive goes on, on to its continuation on the next volume.
#include <string>

#include "tape_records.h"
#include "kit/tar/records/volume_label.h"

namespace kit::tar {

using media::TapeCondition;
using media::TapeResult;

namespace {

// A BadRecord still takes its place on the tape, so callers count it like a good one and hand its
// condition on; leaving it out would shift the record numbers and stream offsets after it.
bool isData(const media::TapeResult& r) { return r.ok() || r.condition == media::TapeCondition::BadRecord; }

}  // namespace

// The volume is mounted first, because mount() may replace tape_, and both the block size and the
// rewind belong to the tape then in place. The tape files and notes gathered so far are kept; what
// is dropped is the state of the stream.
media::TapeResult TapeRecords::rewind() {
    if (media::TapeResult r = mount(1); !r.ok()) return r;
    if (media::TapeResult r = learnBlockSize(false); !r.ok()) return r;
    if (media::TapeResult r = tape_->rewind(); !r.ok()) return r;
    file_ = 0;
    record_ = 0;
    inFile_ = peeked_ = ahead_ = fileEnded_ = atEndOfData_ = false;
    runs_.clear();
    streamEnd_ = 0;
    cut_ = 0;
    return {};
}

// Makes the record already in buffer_ the first of a new stream that begins at tape file file_.
// record_, streamEnd_ and streamFile_ must be set before addRun(), which stamps the run with them
// and then moves record_ and streamEnd_ past the record. With peeked_ set, the next read() hands
// out this same record instead of reading on.
void TapeRecords::startStream(int64_t at) {
    runs_.clear();
    streamEnd_ = 0;
    uniform_ = absolute_ = true;
    cut_ = 0;
    record_ = 0;
    streamFile_ = file_;
    current_ = TapeFileSeen{volume_, file_, -1, at, digestOf(buffer_.data(), peekedLength_)};
    addRun(peekedLength_, recordsIn(peekedLength_));
    inFile_ = peeked_ = true;
}

// The entry goes two ways: to seen_ for takeFilesSeen(), and to ended_, by which checkFile() can
// compare the count without moving the tape. A count of -1 means the medium could not tell it.
void TapeRecords::fileDone(long records) {
    current_.records = records;
    seen_.push_back(current_);
    ended_ = current_;
}

// The swap empties seen_, so a tape file is handed out once and a later call brings just those
// ended since.
std::vector<TapeFileSeen> TapeRecords::takeFilesSeen() {
    std::vector<TapeFileSeen> out;
    out.swap(seen_);
    return out;
}

std::vector<std::string> TapeRecords::takeNotes() {
    std::vector<std::string> out;
    out.swap(notes_);
    return out;
}

// An ok result with found false means the end of data. Empty tape files and labels are passed over
// on the way. With found true the result may still be BadRecord, when the first record of the
// archive was read badly.
media::TapeResult TapeRecords::nextFile(bool& found) {
    found = false;
    if (inFile_)
        if (media::TapeResult r = endFile(); !r.ok()) return r;
    while (!atEndOfData_) {
        media::TapeResult r;
        int64_t at = -1;
        // afterFileEnd() has already read this record, and it still lies in buffer_ with its
        // length in peekedLength_. Its kept result stands in for a read, since reading again would
        // lose the archive's first record.
        if (ahead_) {
            ahead_ = false;
            r = aheadResult_;
            at = aheadLocator_;
        } else {
            // The locator has to be asked before the read, as afterwards the tape stands behind
            // the first record and no longer at the start of the tape file.
            if (countEverything_) at = locator();
            r = readInto();
        }
        if (r.condition == media::TapeCondition::TapeMark) {
            ++file_;  // an empty tape file
            record_ = 0;
            continue;
        }
        if (r.condition == media::TapeCondition::EndOfData) {
            atEndOfData_ = true;
            break;
        }
        if (!isData(r)) return r;
        VolumeLabel label;
        if (parseLabel(buffer_.data(), peekedLength_, label)) {
            // Not an archive of its own: a label, and after a
            // "continuation" label the part of an archive begun on the
            // volume before, which is read from there.
            bool part = label.kind == VolumeLabel::Kind::Continuation;
            if (part)
                notes_.push_back(tapeFileText(volume_, file_ + 1) + " goes on with an archive begun on volume #" +
                                 std::to_string(label.volume - 1) + "; it is read from there");
            // One mark ends the label's own tape file, a second one the part that follows a
            // continuation label. With the label in tape file 3, a continuation takes file_ to 5,
            // another label to 4. At the end of data there is no further mark to cross.
            for (int files = part ? 2 : 1; files > 0 && !atEndOfData_; --files) {
                media::TapeResult passed = tape_->spaceFiles(1);
                if (passed.condition == media::TapeCondition::EndOfData)
                    atEndOfData_ = true;
                else if (!passed.ok())
                    return passed;
                ++file_;
            }
            record_ = 0;
            continue;
        }
        startStream(at);
        found = true;
        return r;
    }
    return {};
}

// cut_ is the offset that seek() left: it shortens the first record given out and is then cleared.
// With an offset of 1024 and a record of 10240 bytes, the caller gets 9216 bytes from byte 1024
// on. A record no longer than the cut has nothing at that place and fails with length 0.
media::TapeResult TapeRecords::giveOut(const uint8_t*& data, size_t& length) {
    data = buffer_.data();
    length = peekedLength_;
    if (cut_ == 0) return {};
    if (length <= cut_) {
        length = 0;
        return media::TapeResult::fail(media::TapeCondition::Invalid, "the record at that place is shorter than the offset");
    }
    data += cut_;
    length -= cut_;
    cut_ = 0;
    return {};
}

// An ok result with length 0 is the end of the stream. data points into buffer_, so it holds until
// the next read from the tape, which overwrites or may move the buffer.
media::TapeResult TapeRecords::read(const uint8_t*& data, size_t& length) {
    data = buffer_.data();
    length = 0;
    // startStream() has already counted this record in the runs, so it is given out without
    // another addRun().
    if (peeked_) {
        peeked_ = false;
        return giveOut(data, length);
    }
    if (!inFile_) return {};
    // skip() has met the mark and done the counting for this tape file; what is left is to see
    // whether the stream goes on.
    if (fileEnded_) return afterFileEnd(data, length);
    media::TapeResult r = readInto();
    if (r.condition == media::TapeCondition::TapeMark) {
        // The count is taken before record_ goes back to 0. After a seek() it is still the count
        // of the whole tape file, because record_ began there at the record sought and not at 0.
        fileDone(record_);
        ++file_;
        record_ = 0;
        fileEnded_ = true;
        return afterFileEnd(data, length);
    }
    if (r.condition == media::TapeCondition::EndOfData) {
        fileDone(record_);
        inFile_ = false;
        atEndOfData_ = true;
        return {};
    }
    if (!isData(r)) return r;
    // skip() turns bytes into records by one size, so a record of another size ends skipping for
    // the rest of this stream. The first record after a seek() has no run to be compared with and
    // sets the size.
    if (!runs_.empty() && runs_.front().size != peekedLength_) uniform_ = false;
    // The whole record is counted even where giveOut() hands on just its tail, since seek() set
    // streamEnd_ below zero by the same cut.
    addRun(peekedLength_, recordsIn(peekedLength_));
    media::TapeResult given = giveOut(data, length);
    return given.ok() ? r : given;
}

// The tape stands after the mark that ended the stream's tape file.  The
// next tape file's first record says whether the stream goes on on the
// next volume; if not, it is kept for nextFile().
media::TapeResult TapeRecords::afterFileEnd(const uint8_t*& data, size_t& length) {
    // The old tape file is done with whatever comes next; continueOnVolume() sets inFile_ again
    // when the stream goes on.
    fileEnded_ = false;
    inFile_ = false;
    int64_t at = countEverything_ ? locator() : -1;
    media::TapeResult r = readInto();
    if (r.condition == media::TapeCondition::TapeMark) {
        ++file_;
        record_ = 0;
        return {};
    }
    if (r.condition == media::TapeCondition::EndOfData) {
        atEndOfData_ = true;
        return {};
    }
    if (!isData(r)) return r;
    VolumeLabel label;
    // A record read badly is not taken for a label, as its volume and offset could send the stream
    // to the wrong place; it is kept for nextFile() instead.
    if (r.ok() && parseLabel(buffer_.data(), peekedLength_, label) && label.kind == VolumeLabel::Kind::Continued) {
        // The offset in the label counts from the archive's beginning. After a seek(), or a skip
        // whose length the medium could not tell, streamEnd_ does not, and the check is left out.
        if (absolute_ && label.offset != streamEnd_)
            return media::TapeResult::fail(
                media::TapeCondition::Damaged,
                tapeFileText(volume_, file_) + ": the volume label does not fit the archive before it");
        return continueOnVolume(label.archive, label.offset, data, length);
    }
    // The record stays in buffer_ until nextFile() takes it. A rewind() or reach() before that
    // clears ahead_, because the tape then stands elsewhere.
    ahead_ = true;
    aheadResult_ = r;
    aheadLocator_ = at;
    return {};
}

// Finds the part of this archive on the next volume and gives out its first record. runs_ and
// streamEnd_ are not reset, so stream offsets run on over the change of volume, while the new runs
// carry the new volume and tape file.
media::TapeResult TapeRecords::continueOnVolume(uint64_t archive, int64_t offset, const uint8_t*& data, size_t& length) {
    int next = volume_ + 1;
    std::string why;
    std::string wanted = "the archive goes on on volume #" + std::to_string(next);
    if (!volumes_) return media::TapeResult::fail(media::TapeCondition::Invalid, wanted + ", which cannot be had here");
    if (!volumes_->offer(next, why)) return media::TapeResult::fail(media::TapeCondition::NoTape, wanted + ": " + why);
    if (media::TapeResult r = mount(next); !r.ok()) return media::TapeResult::fail(r.condition, wanted + ": " + r.detail);
    if (media::TapeResult r = learnBlockSize(false); !r.ok()) return r;
    if (media::TapeResult r = tape_->rewind(); !r.ok()) return r;
    // mount() left file_ at -1, for not known; after the rewind the tape stands at tape file 0 and
    // can be counted from there.
    file_ = 0;
    for (;;) {
        record_ = 0;
        media::TapeResult r = readInto();
        if (r.condition == media::TapeCondition::TapeMark) {
            ++file_;
            continue;
        }
        if (r.condition == media::TapeCondition::EndOfData)
            return media::TapeResult::fail(media::TapeCondition::Invalid,
                                    wanted + ", which holds no part of it (no label of it found)");
        if (!isData(r)) return r;
        VolumeLabel label;
        // A volume may hold parts of several archives. The archive number from the label on the
        // volume before picks out the right one.
        bool ours = parseLabel(buffer_.data(), peekedLength_, label) && label.kind == VolumeLabel::Kind::Continuation &&
                    label.archive == archive;
        // Crosses the mark of the tape file whose first record was just read, be it a label or
        // another archive. After the label sought, the tape then stands at the first record of the
        // part.
        if (media::TapeResult passed = tape_->spaceFiles(1); !passed.ok())
            return passed.condition == media::TapeCondition::EndOfData
                       ? media::TapeResult::fail(media::TapeCondition::Invalid, wanted + ", which ends after its label")
                       : passed;
        ++file_;
        if (!ours) continue;
        // A part that begins at another stream offset would join the wrong bytes to the archive,
        // so it is refused before a byte of it is given out.
        if (absolute_ && label.offset != offset)
            return media::TapeResult::fail(media::TapeCondition::Damaged, "the label of volume #" + std::to_string(next) +
                                                                " does not fit the part on the volume before");
        int64_t at = countEverything_ ? locator() : -1;
        r = readInto();
        if (!isData(r))
            return r.ok() || r.condition == media::TapeCondition::TapeMark || r.condition == media::TapeCondition::EndOfData
                       ? media::TapeResult::fail(media::TapeCondition::Invalid, wanted + ", where nothing follows its label")
                       : r;
        // record_ is still 0 from the top of the loop, and streamFile_ must name the new tape file
        // before addRun() compares and stores it.
        streamFile_ = file_;
        current_ = TapeFileSeen{volume_, file_, -1, at, digestOf(buffer_.data(), peekedLength_)};
        inFile_ = true;
        addRun(peekedLength_, recordsIn(peekedLength_));
        giveOut(data, length);
        return r;
    }
}

// Crosses whole records without reading them and says in skipped how many bytes that was; the
// caller reads the rest. Nothing is skipped while a record waits to be given out, after the tape
// file's mark, before the first run is known or once record sizes have differed.
media::TapeResult TapeRecords::skip(int64_t want, int64_t& skipped) {
    skipped = 0;
    if (!inFile_ || peeked_ || fileEnded_ || !uniform_ || runs_.empty()) return {};
    const Run& last = runs_.back();
    if (last.recordsPer <= 0) return {};
    // Rounded down, so that the tape does not go past the place wanted: 100000 bytes in records of
    // 10240 make 9 records, 92160 bytes, and 7840 are left to be read.
    long records = static_cast<long>(want / static_cast<int64_t>(last.size));
    if (records == 0) return {};
    // The medium counts its own records, which may be several to one record of the stream: with
    // recordsPer 20, those 9 records are 180 here, and done is divided by 20 again. A done below 0
    // means the medium cannot say how many it crossed.
    media::TapeResult r = tape_->spaceRecords(records * last.recordsPer);
    long crossed = r.done > 0 ? r.done / last.recordsPer : 0;
    size_t size = last.size;
    long per = last.recordsPer;
    addRun(size, per, crossed);
    skipped = crossed * static_cast<int64_t>(size);
    if (r.condition == media::TapeCondition::TapeMark) {
        // The tape file ended: the stream ends here or goes on elsewhere,
        // as the next read finds out.
        if (r.done < 0) absolute_ = false;
        fileDone(r.done < 0 ? -1 : record_);
        ++file_;
        record_ = 0;
        // The mark is behind the tape now. The flag makes the next read() look for a continuation
        // and keeps endFile() from crossing a second mark.
        fileEnded_ = true;
        return {};
    }
    if (r.condition == media::TapeCondition::EndOfData) {
        fileDone(r.done < 0 ? -1 : record_);
        inFile_ = false;
        atEndOfData_ = true;
        return {};
    }
    return r;
}

// Leaves the stream for the start of the next tape file on the same volume. A continuation
// elsewhere is not followed; nextFile() meets the "continued" label and passes over it.
media::TapeResult TapeRecords::endFile() {
    if (!inFile_) return {};
    inFile_ = peeked_ = false;
    cut_ = 0;
    // The mark was crossed by skip(), which also moved file_ on; spacing again would lose a whole
    // tape file.
    if (fileEnded_) {
        fileEnded_ = false;
        return {};
    }
    // A count for the directory needs the records read one by one. Otherwise the drive spaces to
    // the mark, which reports no count, and so fileDone() is not called.
    if (countEverything_) {
        for (;;) {
            media::TapeResult r = readInto();
            if (r.condition == media::TapeCondition::TapeMark) break;
            if (r.condition == media::TapeCondition::EndOfData) {
                atEndOfData_ = true;
                break;
            }
            if (!isData(r)) return r;
            record_ += recordsIn(peekedLength_);
        }
        fileDone(record_);
    } else {
        media::TapeResult r = tape_->spaceFiles(1);
        if (r.condition == media::TapeCondition::EndOfData) {
            atEndOfData_ = true;
            return {};
        }
        if (!r.ok()) return r;
    }
    ++file_;
    record_ = 0;
    return {};
}

// On from where the tape stands when it stands in the tape file before
// the record sought.  Else by the tape file's locator where it has one;
// else from where the tape stands, as the medium numbers it: forward over
// marks to a later tape file, back to an earlier one past the mark before
// it and forward over that mark again, as mt users do, or rewound for the
// first.  Where the medium cannot say where it stands, or a move does not
// go as numbered, the tape file is counted from the beginning.
media::TapeResult TapeRecords::toFile(const TapeFileSeen& file, long record, const media::TapePosition& at, long& block,
                               Missing& missing) {
    // block tells reach() where in the tape file the tape stands on return: 0 for its start, or
    // the present block when the tape was in that file already.
    block = 0;
    const long ahead = file.file - at.file;
    // A tape that stands past the record is left there just when the tape file has no locator;
    // reach() then spaces back.
    if (at.file >= 0 && ahead == 0 && at.block >= 0 && (at.block <= record || file.locator < 0)) {
        block = at.block;
        return {};
    }
    // A locate() that fails is no error here, and the moves by marks are tried next.
    if (file.locator >= 0 && tape_->locate(media::TapePosition{file.file, 0, file.locator}).ok()) return {};
    if (at.file < 0) {
        // not known: counted from the beginning
    } else if (ahead > 0) {
        // From tape file 3 to 5, two marks are crossed, those ending 3 and 4, and the tape stands
        // at the start of 5.
        if (tape_->spaceFiles(ahead).ok()) return {};
    } else if (file.file > 0) {
        // From tape file 5 back to 3, ahead is -2: three marks back, those ending 4, 3 and 2, then
        // one forward over the mark ending 2, to the start of 3. Tape file 0 has no mark before it
        // and is reached by the rewind.
        if (tape_->spaceFiles(ahead - 1).ok() && tape_->spaceFiles(1).ok()) return {};
    }
    if (media::TapeResult r = tape_->rewind(); !r.ok()) return r;
    if (file.file > 0) {
        media::TapeResult r = tape_->spaceFiles(file.file);
        // Counted from the beginning, the end of data proves that the tape file is not there.
        // missing lets callers tell this from a failure of the drive.
        if (r.condition == media::TapeCondition::EndOfData) {
            missing = Missing::File;
            return media::TapeResult::fail(media::TapeCondition::Invalid, "the tape has no " + tapeFileText(file.volume, file.file));
        }
        if (!r.ok()) return r;
    }
    return {};
}

// Brings the tape to a record of a tape file, in two tries: from where it says it stands, then
// without trusting that position. The state of the old stream is dropped before the tape moves, so
// a failure does not leave read() going on in it.
media::TapeResult TapeRecords::reach(const TapeFileSeen& file, long record, Missing& missing) {
    missing = Missing::Nothing;
    if (media::TapeResult r = mount(file.volume); !r.ok()) return r;
    // The status that gives the block size says where the tape stands.
    media::TapePosition standsAt{-1, -1, -1};
    if (media::TapeResult r = learnBlockSize(false, &standsAt); !r.ok()) return r;
    inFile_ = peeked_ = ahead_ = fileEnded_ = atEndOfData_ = false;
    cut_ = 0;
    // A record that is not known, below 0, means the start of the tape file.
    record = record > 0 ? record : 0;
    for (bool fromStart : {false, true}) {
        long block = 0;
        const media::TapePosition at = fromStart ? media::TapePosition{-1, -1, -1} : standsAt;
        if (media::TapeResult r = toFile(file, record, at, block, missing); !r.ok()) return r;
        file_ = streamFile_ = file.file;
        record_ = block;
        if (record == block) return {};
        // May go either way: from block 100 to record 40 it is 60 back.
        media::TapeResult r = tape_->spaceRecords(record - block);
        if (r.ok()) {
            record_ = record;
            return {};
        }
        bool ended = r.condition == media::TapeCondition::TapeMark || r.condition == media::TapeCondition::EndOfData;
        if (!ended) return r;
        // Going forward, a mark or the end of data shows that the tape file is too short. After a
        // mark the tape is in the next tape file, and file_ follows it.
        if (record > block) {
            if (r.condition == media::TapeCondition::TapeMark) {
                ++file_;
                record_ = 0;
            }
            missing = Missing::Record;
            return media::TapeResult::fail(media::TapeCondition::Invalid,
                                    tapeFileText(file.volume, file.file) + " has no record " + std::to_string(record));
        }
        // Back over a mark: the tape was not where it was numbered.
    }
    return media::TapeResult::fail(media::TapeCondition::Damaged, tapeFileText(file.volume, file.file) + " cannot be found");
}

// The stream then begins at the member, not at the start of its archive. Nothing is read yet, and
// as runs_ is empty, skip() does nothing until the first read().
media::TapeResult TapeRecords::seek(const TapeFileSeen& file, const TapePlace& place) {
    Missing missing = Missing::Nothing;
    if (media::TapeResult r = reach(file, place.record, missing); !r.ok()) return r;
    record_ = place.record;
    runs_.clear();
    // Makes stream offset 0 the member itself. With an offset of 1536, the first run starts at
    // -1536, and placeOf(0) finds byte 1536 of that record again.
    streamEnd_ = -place.offset;
    cut_ = static_cast<size_t>(place.offset);
    uniform_ = true;
    absolute_ = false;
    inFile_ = true;
    current_ = TapeFileSeen{file.volume, file.file, -1, file.locator, {}};
    return {};
}

// A tape file that is not there is taken as the end of the tape: nextFile() then finds nothing,
// without an error.
media::TapeResult TapeRecords::standAt(const TapeFileSeen& file) {
    Missing missing = Missing::Nothing;
    media::TapeResult r = reach(file, 0, missing);
    if (missing == Missing::File) {
        atEndOfData_ = true;
        return {};
    }
    return r;
}

// Says whether the next tape file that is not empty begins with something other than a label. The
// record read is not kept and file_ does not follow, so the tape has to be placed anew before
// nextFile().
media::TapeResult TapeRecords::archiveFollows(bool& more) {
    more = false;
    for (;;) {
        media::TapeResult r = readInto();
        if (r.condition == media::TapeCondition::TapeMark) continue;  // an empty tape file
        if (r.condition == media::TapeCondition::EndOfData) return {};
        if (!isData(r)) return r;
        VolumeLabel label;
        more = !parseLabel(buffer_.data(), peekedLength_, label);
        return {};
    }
}

media::TapeResult TapeRecords::archiveAfter(const TapeFileSeen& file, bool& more) {
    more = false;
    Missing missing = Missing::Nothing;
    media::TapeResult r = reach(TapeFileSeen{file.volume, file.file + 1, -1, -1, {}}, 0, missing);
    if (missing == Missing::File) return {};  // the tape file has no mark: nothing after it
    if (!r.ok()) return r;
    return archiveFollows(more);
}

// Compares the tape file's count of records with the tape, and for the last one known also looks
// for an archive written after it. A difference is no failure: the result is ok, matches false and
// why filled.
media::TapeResult TapeRecords::checkFile(const TapeFileSeen& file, bool last, bool& matches, bool& moreFiles,
                                  std::string& why) {
    matches = moreFiles = false;
    if (file.records < 0) {
        matches = true;  // nothing to check it by
        return {};
    }
    std::string name = tapeFileText(file.volume, file.file);
    auto differs = [&](long counted) {
        why = name + " holds " + (counted < file.records ? "fewer" : "more") + " records than " +
              std::to_string(file.records);
    };
    // Read through to its mark just now (its archive may have gone on on
    // the next volume since): the count is at hand.  Only what follows it
    // needs the tape there.
    if (ended_.volume == file.volume && ended_.file == file.file && ended_.records >= 0) {
        // Just the counts are compared here, so the volume need not be mounted again unless last
        // asks what follows.
        if (ended_.records != file.records) {
            differs(ended_.records);
            return {};
        }
        matches = true;
        return last ? archiveAfter(file, moreFiles) : media::TapeResult{};
    }
    Missing missing = Missing::Nothing;
    // Records are numbered from 0, so with 500 of them record 500 is the place of the mark. If
    // spacing there meets a mark sooner there are fewer; if a record can be read there, there are
    // more.
    if (media::TapeResult r = reach(file, file.records, missing); !r.ok()) {
        if (missing != Missing::Record) return r;
        differs(0);
        return {};
    }
    media::TapeResult r = readInto();
    if (isData(r)) {
        differs(file.records + 1);
        return {};
    }
    if (r.condition != media::TapeCondition::TapeMark && r.condition != media::TapeCondition::EndOfData) return r;
    matches = true;
    // The read has crossed the mark, so the tape stands where a further archive would begin. At
    // the end of data without a mark, nothing can follow.
    if (last && r.condition == media::TapeCondition::TapeMark) return archiveFollows(moreFiles);
    return {};
}

// An empty tape file, or the end of data, gives the empty digest with an ok result.
media::TapeResult TapeRecords::firstRecord(const TapeFileSeen& file, RecordDigest& out) {
    out = RecordDigest{};
    if (media::TapeResult r = findFile(file); !r.ok()) return r;
    media::TapeResult r = readInto();
    if (isData(r))
        out = digestOf(buffer_.data(), peekedLength_);
    else if (r.condition != media::TapeCondition::TapeMark && r.condition != media::TapeCondition::EndOfData)
        return r;
    return {};
}

}  // namespace kit::tar
