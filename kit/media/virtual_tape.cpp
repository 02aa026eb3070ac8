// The virtual tape: moves are planned on the index of tape files and
// checked against the image where they land; records are walked only
// within a tape file whose records differ in size.  A damaged image stops
// a move before the damage, with its offset.  Records written are gathered
// for large writes, which every other operation sends out first.
#include "kit/media/virtual_tape.h"

#include <algorithm>
#include <cstring>

namespace kit::media {

using simh::Item;
using simh::ItemKind;

namespace {

// Runs tape motions, reads and writes against one image, with state_ holding the byte offset and
// the file and block numbers that must agree with it. A motion passes the need checks, sends out
// gathered bytes through settle, plans on index_, and moves by standAt. Writes pass through
// putItem, where last_ marks the end of what was accepted and written_ the end of what reached the
// store. A record written leaves a tape mark owed, which endWrittenFile writes before a rewind or
// unload. close ends the work and hands over the index and the state.
TapeResult done(long n) { return TapeResult{TapeCondition::None, {}, n}; }

}  // namespace

// reader_ is bound to the store that store_ owns, so store_ has to be initialized before it.
VirtualTape::VirtualTape(std::unique_ptr<ImageStore> store, DriveState state, std::string device,
                         std::optional<uint64_t> capacity, Persist persist, std::optional<TapeIndex> index,
                         KeepIndex keepIndex)
    : store_(std::move(store)),
      reader_(*store_),
      state_(state),
      device_(std::move(device)),
      capacity_(capacity),
      persist_(std::move(persist)),
      index_(std::move(index)),
      keepIndex_(std::move(keepIndex)) {
    // The offset decides: the locator is made from it, so the two agree from the start whatever
    // the state passed in held.
    state_.position.locator = static_cast<int64_t>(state_.offset);
}

// The result of close is dropped here. A caller that has to know whether the last bytes were
// stored calls close itself first; the second call then does nothing.
VirtualTape::~VirtualTape() { close(); }

// An eighth of the capacity, but no more than 4 MiB: a 16 MiB tape warns over its last 2 MiB, a 1
// GiB tape over its last 4 MiB.
uint64_t VirtualTape::earlyWarningMargin(uint64_t capacity) { return std::min<uint64_t>(capacity / 8, 4 << 20); }

TapeResult VirtualTape::needTape() const {
    if (!state_.loaded) return TapeResult::fail(TapeCondition::NoTape, "no tape loaded (LOAD loads it)");
    return {};
}

// Operations that start from the current place use this; those that set a new place of their own,
// such as rewind, ask just for a loaded tape, which is how an unknown position is left again.
TapeResult VirtualTape::needPosition() const {
    if (TapeResult r = needTape(); !r.ok()) return r;
    if (!state_.positionKnown)
        return TapeResult::fail(TapeCondition::IoError,
                                "the position is not known: rewind first (REW), or go to the end of data (END)");
    return {};
}

// The checks are nested, so a caller hears first of a missing tape, then of an unknown position,
// then of refusal_, and last of write protection.
TapeResult VirtualTape::needWritable() const {
    if (TapeResult r = needPosition(); !r.ok()) return r;
    if (!refusal_.empty()) return TapeResult::fail(TapeCondition::Invalid, refusal_);
    if (!store_->writable()) return TapeResult::fail(TapeCondition::WriteProtected, "the tape is write-protected");
    return {};
}

// Builds the index from the image on first need and keeps it for later calls. A built index counts
// as changed, so that close hands it to keepIndex_.
TapeResult VirtualTape::needIndex() {
    if (index_) return {};
    TapeIndex built;
    if (int e = buildIndex(reader_, built); e != 0) return ioFail("cannot read the tape image", -e);
    index_ = std::move(built);
    indexChanged_ = true;
    return {};
}

// The pointer leads into index_ and must not be kept across other operations, since planned and
// writeFailed may reset the index. It is null when the index cannot be built.
const TapeIndex* VirtualTape::index() { return needIndex().ok() ? &*index_ : nullptr; }

// Checks the place in state_ against the index, and in a file of uneven records against the items
// around it in the image. On success it may also fill in a block number that was -1. The offset
// and file number must be right; the block may be unknown.
bool VirtualTape::positionValid(std::string& why) {
    const uint64_t at = state_.offset;
    const TapePosition& p = state_.position;
    if (at == 0) {
        why = "the saved position is at byte 0 but not at the beginning of tape";
        if (p.file != 0 || p.block > 0) return false;
        state_.position.block = 0;
        return true;
    }
    if (TapeResult r = needIndex(); !r.ok()) {
        why = r.detail;
        return false;
    }
    const TapeIndex& ix = *index_;
    why = "the saved position is not a record boundary of the tape";
    if (at > ix.endOfData) return false;
    size_t f = ix.fileAt(at);
    const IndexedFile& file = ix.files[f];
    // An offset past file.end but before the next file's start lies inside a tape mark.
    if (at > file.end || p.file != static_cast<long>(f)) return false;
    // With records of one size the block follows from the offset. Records of 512 bytes take 520
    // with their two length words, so 1040 bytes into the file is block 2, and 1000 bytes is no
    // boundary at all.
    if (file.recordSize > 0) {
        uint64_t framed = simh::framedSize(file.recordSize);
        long block = static_cast<long>((at - file.start) / framed);
        if ((at - file.start) % framed != 0 || (p.block >= 0 && p.block != block)) return false;
        state_.position.block = block;
        return true;
    }
    // Without one size the number cannot be worked out, so it is held just to the file's record
    // count, and the offset is proved by reading.
    if (p.block > static_cast<long>(file.records)) return false;
    // The items on both sides must be records or gaps that stay within the file. An offset in the
    // middle of a record would read as something else or reach over the file's bounds.
    if (at > file.start) {
        Item before = simh::readBackward(reader_, at);
        if ((before.kind != ItemKind::Record && before.kind != ItemKind::Gap) || before.start < file.start)
            return false;
    }
    if (at < file.end) {
        Item after = simh::readForward(reader_, at);
        if ((after.kind != ItemKind::Record && after.kind != ItemKind::Gap) || after.end > file.end) return false;
    }
    return true;
}

// The mark may itself be gathered behind the records before it, so settle has to follow it.
// writeMark clears pendingMark_, and a second call adds no second mark.
TapeResult VirtualTape::endWrittenFile() {
    if (pendingMark_)
        if (TapeResult r = writeMark(); !r.ok()) return r;
    return settle();
}

// Moves the tape over gaps, which count neither as records nor as marks, and returns the next
// other item without passing it. The caller decides whether to stand behind the item, so a failed
// read leaves the tape in front of it.
Item VirtualTape::next() {
    for (;;) {
        Item item = simh::readForward(reader_, state_.offset);
        if (item.kind != ItemKind::Gap) return item;
        state_.offset = item.end;
        state_.position.locator = static_cast<int64_t>(item.end);
    }
}

// The mirror of next: the tape is left behind the item returned, and item.start is where a caller
// stands after crossing it.
Item VirtualTape::previous() {
    for (;;) {
        Item item = simh::readBackward(reader_, state_.offset);
        if (item.kind != ItemKind::Gap) return item;
        state_.offset = item.start;
        state_.position.locator = static_cast<int64_t>(item.start);
    }
}

// Offset and locator are set together here so that they cannot drift apart. positionKnown is not
// touched; a caller leaving an unknown position sets it as well.
void VirtualTape::standAt(uint64_t offset, long file, long block) {
    state_.offset = offset;
    state_.position = {file, block, static_cast<int64_t>(offset)};
}

// Turns an item that stopped a move into a result, with crossed as the count done before it. A
// record cut off by the end of the image counts as the end of data, not as damage.
TapeResult VirtualTape::fromItem(const Item& item, long crossed) const {
    switch (item.kind) {
    case ItemKind::EndOfImage:
    case ItemKind::EndOfMedium:
    case ItemKind::Cut: return TapeResult::fail(TapeCondition::EndOfData, "end of data reached", crossed);
    case ItemKind::Damaged: return TapeResult::fail(TapeCondition::Damaged, item.problem, crossed);
    case ItemKind::IoError: return TapeResult::fail(TapeCondition::IoError, item.problem, crossed);
    default: return done(crossed);
    }
}

// The index stops at damage, so arriving at its end can mean either case, and the damage is told
// first.
TapeResult VirtualTape::endOfDataReached(long crossed) const {
    if (index_ && !index_->damage.empty()) return TapeResult::fail(TapeCondition::Damaged, index_->damage, crossed);
    return TapeResult::fail(TapeCondition::EndOfData, "end of data reached", crossed);
}

// Moves record by record from the current place, forward for a positive count and backward for a
// negative one. The records it passes are added to crossed. A tape mark is crossed and then ends
// the walk, with the mark itself left out of the count.
TapeResult VirtualTape::walk(long count, long crossed) {
    TapePosition& p = state_.position;
    if (count > 0) {
        for (long n = 0; n < count; ++n) {
            Item item = next();
            if (item.kind == ItemKind::Mark) {
                standAt(item.end, p.file + 1, 0);
                return TapeResult::fail(TapeCondition::TapeMark, "a tape mark was crossed", crossed + n);
            }
            if (item.kind != ItemKind::Record) return fromItem(item, crossed + n);
            // An unknown block stays -1, as one record more than an unknown number is still
            // unknown.
            standAt(item.end, p.file, p.block >= 0 ? p.block + 1 : -1);
        }
        return done(crossed + count);
    }
    for (long n = 0; n < -count; ++n) {
        Item item = previous();
        if (item.kind == ItemKind::EndOfImage) {
            standAt(0, 0, 0);
            return TapeResult::fail(TapeCondition::BeginOfTape, "beginning of tape reached", crossed + n);
        }
        if (item.kind == ItemKind::Mark) {
            long file = p.file > 0 ? p.file - 1 : 0;
            // Coming back over a mark puts the tape at the end of the earlier file, whose block
            // number is its record count. The index gives that count; without it the block is
            // unknown.
            long block = index_ && static_cast<size_t>(file) < index_->files.size()
                             ? static_cast<long>(index_->files[file].records)
                             : -1;
            standAt(item.start, file, block);
            return TapeResult::fail(TapeCondition::TapeMark, "a tape mark was crossed", crossed + n);
        }
        if (item.kind != ItemKind::Record) return fromItem(item, crossed + n);
        // A block of 0 or -1 cannot be counted down, so it becomes unknown, except at byte 0,
        // where the number is certain.
        standAt(item.start, p.file, p.block > 0 ? p.block - 1 : (item.start == 0 ? 0 : -1));
        if (item.start == 0) standAt(0, 0, 0);
    }
    // count is negative or zero here, so subtracting it adds the records passed.
    return done(crossed - count);
}

// Compares a few bytes of the image with what the index says of a place, before the tape is put
// there. A mismatch sets staleIndex_, which tells planned to build the index again and retry.
TapeResult VirtualTape::checkLanding(uint64_t offset, Landing kind, uint32_t recordSize) {
    bool good = true;
    uint32_t word = 0;
    auto wordIs = [&](uint64_t at, uint32_t expected, uint32_t mask) {
        return reader_.word(at, word) == 4 && (word & mask) == expected;
    };
    switch (kind) {
    // The first file has no mark before it, so byte 0 needs no proof.
    case Landing::FileStart: good = offset == 0 || wordIs(offset - 4, simh::kTapeMark, ~0u); break;
    case Landing::BeforeMark: good = wordIs(offset, simh::kTapeMark, ~0u); break;
    case Landing::Record: {
        // A record's length stands both before and after its data, so a boundary has the same size
        // on both sides. At the file's end just the word before is tested, at its start just the
        // word after. The bad-record flag is masked out because it says nothing about size.
        const IndexedFile& f = index_->files[index_->fileAt(offset)];
        if (offset < f.end) good = wordIs(offset, recordSize, ~simh::kBadRecord);
        if (good && offset > f.start) good = wordIs(offset - 4, recordSize, ~simh::kBadRecord);
        break;
    }
    case Landing::EndOfData:
        // Where the index stops at damage, the bytes there cannot look like a proper end, so they
        // are not tested.
        if (!index_->damage.empty()) break;
        good = offset == store_->size() || wordIs(offset, simh::kEndOfMedium, ~0u) ||
               simh::readForward(reader_, offset).kind == ItemKind::Cut;
        // The end must also follow a whole item; an offset that happens to equal the image size is
        // not proof enough.
        if (good && offset > 0) {
            ItemKind before = simh::readBackward(reader_, offset).kind;
            good = before == ItemKind::Record || before == ItemKind::Mark || before == ItemKind::Gap;
        }
        break;
    }
    if (good) return {};
    staleIndex_ = true;
    return TapeResult::fail(TapeCondition::Damaged, "tape image damaged at byte " + std::to_string(offset) +
                                                        ": it does not match the tape's index");
}

// Runs a plan, and once more if a landing check found the index wrong. This works because a plan
// moves the tape only after its check has passed, so the second run starts from the same place.
// fromHere is false for a move whose target does not depend on where the tape stands.
TapeResult VirtualTape::planned(const std::function<TapeResult()>& plan, bool fromHere) {
    staleIndex_ = false;
    TapeResult r = plan();
    if (!staleIndex_) return r;
    // The saved index was wrong about this image: make it from the image.
    index_.reset();
    if (TapeResult built = needIndex(); !built.ok()) return built;
    staleIndex_ = false;
    // A move counted from here needs here to be a place of the image as it
    // now reads (it may lie beyond damage the new index stops at): else the
    // tape stands nowhere it can name, and says so rather than guessing.
    std::string why;
    if (fromHere && !positionValid(why)) {
        state_.positionKnown = false;
        std::string damage = index_->damage.empty() ? "the tape image changed under its index" : index_->damage;
        return TapeResult::fail(
            TapeCondition::Damaged,
            damage + "; the position is not known: rewind first (REW), or go to the end of data (END)");
    }
    return plan();
}

// Gives the offset of a record cut short at the end of the image, or nothing when there is none,
// the image is damaged, or it cannot be read.
std::optional<uint64_t> VirtualTape::cutRecord() {
    if (!index_) {
        // An image that ends in a whole record, after it at most the two
        // marks that end a tape, is the common case: no walk for it.  Zeros
        // (a cut tar archive's padding) read backward as marks, so more
        // marks than two, or anything else, are walked.
        uint64_t at = store_->size();
        for (int marks = 0; at > 0 && marks <= 2; ++marks) {
            Item last = simh::readBackward(reader_, at);
            if (last.kind == ItemKind::Record) return std::nullopt;
            if (last.kind != ItemKind::Mark) break;
            at = last.start;
        }
        // Nothing but a few marks, or an empty image: there is no record that could be cut.
        if (at == 0) return std::nullopt;
    }
    // With damage noted, endOfData is where the damage begins, not where a record was cut.
    if (!needIndex().ok() || !index_->damage.empty()) return std::nullopt;
    if (simh::readForward(reader_, index_->endOfData).kind != ItemKind::Cut) return std::nullopt;
    return index_->endOfData;
}

// Where the block is unknown, counts the records from the start of the tape file to the offset and
// stores the number, so the walk is made once. Gaps are passed uncounted. A mark, damage or a read
// error on the way gives -1, and writers then refuse to go on, since the index needs a true count.
long VirtualTape::blockHere() {
    if (state_.position.block >= 0) return state_.position.block;
    if (!needIndex().ok()) return -1;
    const IndexedFile& f = index_->files[index_->fileAt(state_.offset)];
    long records = 0;
    for (uint64_t at = f.start; at < state_.offset;) {
        Item item = simh::readForward(reader_, at);
        if (item.kind == ItemKind::Record)
            ++records;
        else if (item.kind != ItemKind::Gap)
            return -1;
        at = item.end;
    }
    state_.position.block = records;
    return records;
}

// Going back first writes a mark that is owed, so the count starts behind that mark: after records
// written to file 2, one file back ends in front of the mark that closes file 2. Going forward
// just sends out gathered bytes and leaves the mark owed.
TapeResult VirtualTape::spaceFiles(long count) {
    if (TapeResult r = needPosition(); !r.ok()) return r;
    if (TapeResult r = count < 0 ? endWrittenFile() : settle(); !r.ok()) return r;
    if (TapeResult r = needIndex(); !r.ok()) return r;
    if (count == 0) return {};
    return planned([&] { return spaceFilesOnce(count); });
}

// Forward moves land at the start of a file, backward moves at the end of one, in front of its
// mark. With the tape in file 1 and the last file 4, a count of 3 lands at the start of file 4,
// while 5 stops at the end of data with 3 done. From file 3, a count of -1 lands in front of the
// mark that ends file 2.
TapeResult VirtualTape::spaceFilesOnce(long count) {
    const TapeIndex& ix = *index_;
    long f = static_cast<long>(ix.fileAt(state_.offset));
    long last = static_cast<long>(ix.lastFile());
    if (count > 0) {
        if (count <= last - f) {
            const IndexedFile& target = ix.files[f + count];
            if (TapeResult r = checkLanding(target.start, Landing::FileStart); !r.ok()) return r;
            standAt(target.start, f + count, 0);
            return done(count);
        }
        if (TapeResult r = checkLanding(ix.endOfData, Landing::EndOfData); !r.ok()) return r;
        standAt(ix.endOfData, last, static_cast<long>(ix.files[last].records));
        return endOfDataReached(last - f);
    }
    // -count equal to f still has a target, the end of file 0; just a larger count runs into the
    // beginning of tape.
    if (-count > f) {
        standAt(0, 0, 0);
        return TapeResult::fail(TapeCondition::BeginOfTape, "beginning of tape reached", f);
    }
    const IndexedFile& target = ix.files[f + count];
    if (TapeResult r = checkLanding(target.end, Landing::BeforeMark); !r.ok()) return r;
    standAt(target.end, f + count, static_cast<long>(target.records));
    return done(-count);
}

TapeResult VirtualTape::spaceRecords(long count) {
    if (TapeResult r = needPosition(); !r.ok()) return r;
    if (TapeResult r = settle(); !r.ok()) return r;
    // Backing over what was just written leaves its tape file open for
    // writing over: no mark is owed any more.
    if (count < 0) pendingMark_ = false;
    if (TapeResult r = needIndex(); !r.ok()) return r;
    if (count == 0) return {};
    return planned([&] { return spaceRecordsOnce(count); });
}

// Works out from the block number whether the move stays in this tape file. If it does not, the
// move ends just past the mark it meets, or at the end of data or beginning of tape, and reports
// the records passed until then.
TapeResult VirtualTape::spaceRecordsOnce(long count) {
    const TapeIndex& ix = *index_;
    size_t f = ix.fileAt(state_.offset);
    const IndexedFile& file = ix.files[f];
    long b = state_.position.block;
    // Where the block is not known the records are counted as they pass.
    if (b < 0) return walk(count, 0);
    long records = static_cast<long>(file.records);
    // In a file of 10 records at block 7, a count of 5 passes 3 records and then the mark, so the
    // tape stands at block 0 of the next file with 3 done.
    if (count > records - b) {
        if (f < ix.lastFile()) {
            const IndexedFile& next = ix.files[f + 1];
            if (TapeResult r = checkLanding(next.start, Landing::FileStart); !r.ok()) return r;
            standAt(next.start, static_cast<long>(f + 1), 0);
            return TapeResult::fail(TapeCondition::TapeMark, "a tape mark was crossed", records - b);
        }
        if (TapeResult r = checkLanding(ix.endOfData, Landing::EndOfData); !r.ok()) return r;
        standAt(ix.endOfData, static_cast<long>(f), records);
        return endOfDataReached(records - b);
    }
    // Backward the mark lies in front of block 0, so crossing it takes one step more than b. The
    // tape then stands at the end of the earlier file.
    if (-count > b) {
        if (f == 0) {
            standAt(0, 0, 0);
            return TapeResult::fail(TapeCondition::BeginOfTape, "beginning of tape reached", b);
        }
        const IndexedFile& before = ix.files[f - 1];
        if (TapeResult r = checkLanding(before.end, Landing::BeforeMark); !r.ok()) return r;
        standAt(before.end, static_cast<long>(f - 1), static_cast<long>(before.records));
        return TapeResult::fail(TapeCondition::TapeMark, "a tape mark was crossed", b);
    }
    // Both tests above have failed, so b + count lies between 0 and the file's record count.
    return withinFile(f, b + count, count);
}

// To record target of tape file f, count records from where the tape
// stands: arithmetic in an even file, else the shorter walk (from here, or
// from the nearer end of the file).
TapeResult VirtualTape::withinFile(size_t f, long target, long count) {
    const IndexedFile& file = index_->files[f];
    long number = static_cast<long>(f);
    long magnitude = count < 0 ? -count : count;
    // For 512-byte records in a file that starts at byte 0, record 3 lies at 3 * 520 = 1560.
    if (file.recordSize > 0) {
        uint64_t at = file.start + static_cast<uint64_t>(target) * simh::framedSize(file.recordSize);
        if (TapeResult r = checkLanding(at, Landing::Record, file.recordSize); !r.ok()) return r;
        standAt(at, number, target);
        return done(magnitude);
    }
    long records = static_cast<long>(file.records);
    TapeResult r;
    // In a file of 100 records, going from 10 to 95 takes 85 steps from here but 5 back from the
    // end, so the walk starts at the end with a count of -5.
    if (count > 0 && records - target < count) {
        standAt(file.end, number, records);
        r = walk(target - records, 0);
    } else if (count < 0 && target < -count) {
        standAt(file.start, number, 0);
        r = walk(target, 0);
    } else {
        r = walk(count, 0);
    }
    // walk has counted its own steps, which may be the shorter way round; the caller is owed the
    // count it asked for.
    if (r.ok()) r.done = magnitude;
    return r;
}

// Needs no known position, as the index alone gives the target, and so it is a way out of an
// unknown one. An owed mark stays owed: records written next then continue the same tape file.
TapeResult VirtualTape::toEndOfData() {
    if (TapeResult r = needTape(); !r.ok()) return r;
    if (TapeResult r = settle(); !r.ok()) return r;
    if (TapeResult r = needIndex(); !r.ok()) return r;
    return planned(
        [&] {
            const TapeIndex& ix = *index_;
            if (TapeResult r = checkLanding(ix.endOfData, Landing::EndOfData); !r.ok()) return r;
            standAt(ix.endOfData, static_cast<long>(ix.lastFile()), static_cast<long>(ix.files.back().records));
            state_.positionKnown = true;
            // Damage is reported after the move, so the tape does stand at the last good place.
            if (!ix.damage.empty()) return TapeResult::fail(TapeCondition::Damaged, ix.damage);
            return TapeResult{};
        },
        false);
}

TapeResult VirtualTape::tell(TapePosition& out) {
    if (TapeResult r = needTape(); !r.ok()) return r;
    // -1 in each part tells the caller that the position is not known; the call itself still
    // succeeds.
    out = state_.positionKnown ? state_.position : TapePosition{-1, -1, -1};
    return {};
}

// Puts the wanted place into state_ on trial, because positionValid judges state_, and restores
// the old state if the place is refused. A refused locate therefore does not move the tape. The
// file number must match the offset; a block of -1 is accepted.
TapeResult VirtualTape::locate(const TapePosition& where) {
    if (TapeResult r = needTape(); !r.ok()) return r;
    // An owed mark is written where the records ended, which can be done just while that place is
    // known.
    if (state_.positionKnown)
        if (TapeResult r = endWrittenFile(); !r.ok()) return r;
    if (TapeResult r = needIndex(); !r.ok()) return r;
    DriveState wanted = state_;
    // The placeholder for a negative locator is never looked up, as the test below refuses such a
    // locator first.
    wanted.offset = where.locator < 0 ? UINT64_MAX : static_cast<uint64_t>(where.locator);
    wanted.position = where;
    DriveState was = state_;
    state_ = wanted;
    std::string why;
    bool valid = where.locator >= 0 && where.file >= 0 && positionValid(why);
    if (!valid) {
        state_ = was;
        return TapeResult::fail(TapeCondition::Invalid, "that position is not on this tape (byte " +
                                                            std::to_string(where.locator) + ", tape file " +
                                                            std::to_string(where.file) + ")");
    }
    state_.positionKnown = true;
    return {};
}

// Stores what was gathered and syncs it, without writing an owed mark: the tape file remains open
// for more records.
TapeResult VirtualTape::flush() {
    if (TapeResult r = settle(); !r.ok()) return r;
    if (int e = store_->sync(); e != 0) return ioFail("cannot flush the tape image", e);
    return {};
}

// Also works as a rewind on a tape already loaded, which is why an owed mark is written first.
TapeResult VirtualTape::load() {
    if (state_.loaded && state_.positionKnown)
        if (TapeResult r = endWrittenFile(); !r.ok()) return r;
    state_.loaded = true;
    state_.positionKnown = true;
    standAt(0, 0, 0);
    return {};
}

// If the owed mark cannot be written, the tape stays loaded and the error is returned. Once
// unloaded, the state holds the beginning of tape as a known position for the next load.
TapeResult VirtualTape::unload() {
    if (state_.loaded && state_.positionKnown)
        if (TapeResult r = endWrittenFile(); !r.ok()) return r;
    state_.loaded = false;
    state_.positionKnown = true;
    standAt(0, 0, 0);
    return {};
}

// With an unknown position no mark is attempted and the tape goes straight to byte 0. If the owed
// mark fails, the tape is not rewound, and the caller has to ask again.
TapeResult VirtualTape::rewind() {
    if (TapeResult r = needTape(); !r.ok()) return r;
    if (state_.positionKnown)
        if (TapeResult r = endWrittenFile(); !r.ok()) return r;
    state_.positionKnown = true;
    standAt(0, 0, 0);
    return {};
}

// Winding to the end and back leaves an image as it was: only the rewind shows.
TapeResult VirtualTape::retension() { return rewind(); }

// Zero means variable mode, where a write becomes one record of its own size. A changed size
// applies to later reads and writes; records on the tape keep theirs.
TapeResult VirtualTape::setBlockSize(uint32_t bytes) {
    if (TapeResult r = needTape(); !r.ok()) return r;
    if (bytes > kMaxRecord) return TapeResult::fail(TapeCondition::Invalid, "block size too large");
    state_.blockSize = bytes;
    return {};
}

// Ends the tape at the current position, within a tape file if need be, by cutting both the image
// and the index there.
TapeResult VirtualTape::erase() {
    if (TapeResult r = needWritable(); !r.ok()) return r;
    if (TapeResult r = settle(); !r.ok()) return r;
    if (TapeResult r = needIndex(); !r.ok()) return r;
    // The count is taken before the cut, since the index has to be told how many records of this
    // file remain.
    long block = blockHere();
    if (block < 0) return TapeResult::fail(TapeCondition::IoError, "cannot read the tape image before the position");
    // The reader may hold bytes from beyond the cut, which must not be served after it.
    reader_.forget();
    if (store_->size() > state_.offset)
        if (int e = store_->truncate(state_.offset); e != 0) return ioFail("cannot erase the tape image", e);
    index_->cutAt(state_.offset, index_->fileAt(state_.offset), static_cast<uint64_t>(block));
    indexChanged_ = wrote_ = true;
    return {};
}

// Counts gathered bytes as used, though the store does not have them yet.
uint64_t VirtualTape::imageSize() const { return gathering() ? gatherBase_ + gatherTo_ : store_->size(); }

// Both gathered and direct writes end here. The reader's bytes are forgotten first, as they may be
// overwritten, and wrote_ makes close sync the store.
int VirtualTape::writeImage(uint64_t offset, const struct iovec* parts, int count) {
    reader_.forget();
    wrote_ = true;
    // What lay beyond belongs to an older recording: a tape keeps nothing
    // after the last thing written.  Cut first: a write that fails, or a
    // program stopped in the middle of one, then leaves the image ending in
    // what was written, never new records followed by old ones.
    if (store_->size() > offset)
        if (int e = store_->truncate(offset); e != 0) return e;
    return store_->writeAtv(offset, parts, count);
}

// Sends out the gathered stretch in one write. On failure nothing is advanced, so written_ still
// names the end of what was stored and writeFailed can cut back to it.
int VirtualTape::writeGathered() {
    uint64_t at = gatherBase_ + gatherFrom_;
    struct iovec all = {gathered_.data() + gatherFrom_, gatherTo_ - gatherFrom_};
    if (int e = writeImage(at, &all, 1); e != 0) return e;
    written_ = last_;
    uint64_t end = static_cast<uint64_t>(last_.locator);
    // The next stretch keeps its page alignment: with pages of 4096 bytes and an end at 10000, the
    // base becomes 8192 and gathering resumes at 1808 within the buffer.
    gatherBase_ = end / kPageSize * kPageSize;
    gatherFrom_ = gatherTo_ = static_cast<size_t>(end - gatherBase_);
    return 0;
}

TapeResult VirtualTape::settle() {
    if (!gathering()) return {};
    // Passing last_ as the beginning tells writeFailed that the whole stretch had been reported as
    // written, so losing it counts as a loss.
    if (int e = writeGathered(); e != 0) return writeFailed(e, last_);
    return {};
}

// Adds one item at last_, a record or, for null data, a tape mark, either to the gathered bytes or
// straight to the image. began is where the caller's whole write started, not this item, so that a
// failure undoes the caller's write as one piece.
TapeResult VirtualTape::putItem(const uint8_t* data, size_t length, const TapePosition& began) {
    const bool isMark = data == nullptr;
    const size_t n = isMark ? 4 : static_cast<size_t>(simh::framedSize(length));
    const size_t gather = store_->gatherBytes();
    // Two limits hold: the stretch may not exceed the store's gather size, nor run past the
    // buffer.
    auto fits = [&] { return gatherTo_ + n <= std::min(gatherFrom_ + gather, gathered_.size()); };
    if (gathering() && !fits())
        if (int e = writeGathered(); e != 0) return writeFailed(e, began);
    // Read after a possible writeGathered, but last_ is the same either way, for sending bytes out
    // does not move the logical end.
    const uint64_t at = static_cast<uint64_t>(last_.locator);
    const TapePosition after = isMark ? TapePosition{last_.file + 1, 0, static_cast<int64_t>(at + 4)}
                                      : TapePosition{last_.file, last_.block + 1, static_cast<int64_t>(at + n)};
    bool gatherIt = gathering();
    // A tape mark is gathered only behind records: alone, it is written at
    // once, so that it fails where it is written.
    if (!gatherIt && gather > 0 && !isMark &&
        (gathered_.size() >= gather + kPageSize || gathered_.allocate(gather + kPageSize))) {
        // The base is rounded down to a page, so the stretch may begin nearly a page into the
        // buffer; the extra page allocated above makes room for that.
        gatherBase_ = at / kPageSize * kPageSize;
        gatherFrom_ = gatherTo_ = static_cast<size_t>(at - gatherBase_);
        // A single record larger than the gather size does not fit even now and takes the direct
        // way below.
        gatherIt = fits();
    }
    if (gatherIt) {
        uint8_t* p = gathered_.data() + gatherTo_;
        if (isMark)
            simh::putWord(p, simh::kTapeMark);
        else
            simh::frameRecord(data, length, p);
        gatherTo_ += n;
        last_ = after;
        return {};
    }
    // Too large to gather, or nothing is: straight from the caller's bytes.
    uint8_t head[4], tail[5];
    simh::putWord(head, isMark ? simh::kTapeMark : static_cast<uint32_t>(length));
    struct iovec parts[3] = {{head, 4}, {const_cast<uint8_t*>(data), length}, {tail, 0}};
    // The tail holds the closing length word, with a pad byte before it when the length is odd:
    // 513 bytes take 4 + 513 + 1 + 4 = 522.
    if (!isMark) parts[2].iov_len = simh::frameTail(length, tail);
    if (int e = writeImage(at, parts, isMark ? 1 : 3); e != 0) return writeFailed(e, began);
    last_ = written_ = after;
    return {};
}

// Cuts the image, index and position back to a place that is certainly stored, and tells whether
// earlier writes were lost. If written_ is 5200 and the failing write began at 10400, accepted
// records are lost and the tape ends at 5200. If written_ is at or past began, just the failing
// write is undone, including any part already stored.
TapeResult VirtualTape::writeFailed(int error, const TapePosition& began) {
    // Bytes gathered before the failing write began were reported written.
    const bool lost = written_.locator < began.locator;
    const TapePosition cut = lost ? written_ : began;
    gatherFrom_ = gatherTo_ = 0;
    reader_.forget();
    const uint64_t at = static_cast<uint64_t>(cut.locator);
    int e = store_->size() > at ? store_->truncate(at) : 0;
    if (e != 0) {
        // The image now ends in an unknown state, so neither the index nor the position can be
        // relied on.
        index_.reset();
        state_.positionKnown = false;
        return TapeResult::fail(TapeCondition::IoError, std::string("cannot write the tape image: ") +
                                                            std::strerror(error) +
                                                            "; nor cut it back: " + std::strerror(e));
    }
    index_->cutAt(at, static_cast<size_t>(cut.file), static_cast<uint64_t>(cut.block));
    standAt(at, cut.file, cut.block);
    last_ = written_ = cut;
    // Nothing reported earlier is missing, so the position stays known and the caller may write
    // again from where this write began.
    if (!lost) return ioFail("cannot write the tape image", error);
    // What the writer was told is written is not: it must not write on
    // as if it were, so the tape stands nowhere until it is rewound.
    state_.positionKnown = false;
    pendingMark_ = false;
    return TapeResult::fail(TapeCondition::IoError,
                            std::string("cannot write the tape image: ") + std::strerror(error) +
                                "; the tape now ends at tape file " + std::to_string(cut.file) + ", block " +
                                std::to_string(cut.block) + ", and what was written after that is lost");
}

// Writes one tape mark and moves to block 0 of the next tape file. It serves both a caller's own
// mark and one that is owed, and clears pendingMark_ in either case.
TapeResult VirtualTape::writeMark() {
    if (TapeResult r = needWritable(); !r.ok()) return r;
    if (TapeResult r = needIndex(); !r.ok()) return r;
    long block = blockHere();
    if (block < 0) return TapeResult::fail(TapeCondition::IoError, "cannot read the tape image before the position");
    const TapePosition began{state_.position.file, block, static_cast<int64_t>(state_.offset)};
    // With nothing gathered the tape may have moved since the last write, so both ends are set to
    // the present place. While gathering, last_ already stands there and written_ must stay behind
    // it.
    if (!gathering()) last_ = written_ = began;
    // Writing in the middle of a tape ends it there, so the index drops what followed. The mark is
    // added to it after putItem succeeds.
    index_->cutAt(state_.offset, static_cast<size_t>(began.file), static_cast<uint64_t>(block));
    indexChanged_ = true;
    if (TapeResult r = putItem(nullptr, 0, began); !r.ok()) return r;
    index_->appendMark();
    standAt(state_.offset + 4, began.file + 1, 0);
    pendingMark_ = false;
    return {};
}

// Writes size bytes as one record, or in fixed mode as several: 2048 bytes with a block size of
// 512 become 4 records of 520 bytes, 2080 in the image. The checks come before the first byte is
// written, so a refused write leaves the tape as it was.
TapeResult VirtualTape::writeRecord(const uint8_t* data, size_t size) {
    if (TapeResult r = needWritable(); !r.ok()) return r;
    if (size == 0) return TapeResult::fail(TapeCondition::Invalid, "a record cannot be empty");
    size_t chunk = state_.blockSize ? state_.blockSize : size;
    if (chunk > kMaxRecord) return TapeResult::fail(TapeCondition::Invalid, "a record may hold at most 16777215 bytes");
    if (size % chunk != 0)
        return TapeResult::fail(TapeCondition::Invalid, "in fixed block mode a write must be whole blocks of " +
                                                            std::to_string(chunk) + " bytes");
    if (TapeResult r = needIndex(); !r.ok()) return r;
    uint64_t at = state_.offset;
    uint64_t records = size / chunk;
    uint64_t n = records * simh::framedSize(chunk);
    // Capacity is measured in image bytes, length words included, and the write is refused whole
    // rather than in part.
    if (capacity_ && at + n > *capacity_)
        return TapeResult::fail(TapeCondition::EndOfMedium, "end of medium: the tape's capacity of " +
                                                                std::to_string(*capacity_) + " bytes is reached");
    long block = blockHere();
    if (block < 0) return TapeResult::fail(TapeCondition::IoError, "cannot read the tape image before the position");
    const TapePosition began{state_.position.file, block, static_cast<int64_t>(at)};
    if (!gathering()) last_ = written_ = began;
    index_->cutAt(at, static_cast<size_t>(began.file), static_cast<uint64_t>(block));
    indexChanged_ = true;
    // began is the same for each block, so if the third of four fails, the first two are taken
    // back as well.
    for (size_t from = 0; from < size; from += chunk)
        if (TapeResult r = putItem(data + from, chunk, began); !r.ok()) return r;
    index_->appendRecords(static_cast<uint32_t>(chunk), records);
    standAt(at + n, began.file, block + static_cast<long>(records));
    // The tape file now ends in a record, so a mark is owed until one is written or the tape is
    // backed over by records.
    pendingMark_ = true;
    // The warning comes with the data written, so the caller must not repeat the write. It looks
    // at where the write began: with a capacity of 1000000 the margin is 125000, and a write
    // starting at 875000 or later warns, while one that merely crosses that line does not.
    if (capacity_ && at >= *capacity_ - earlyWarningMargin(*capacity_))
        return TapeResult::fail(TapeCondition::EarlyWarning, "early warning: the tape is near its end (" +
                                                                 std::to_string(at + n) + " of " +
                                                                 std::to_string(*capacity_) + " bytes used)");
    return {};
}

// Reads a large record into the caller's buffer in one pass, without moving the tape. False means
// that it was not handled here, not that it failed: readRecord then reads the item through the
// reader. The buffer may have been overwritten by then.
bool VirtualTape::readStraight(uint8_t* buffer, size_t capacity, size_t& length, bool& bad, uint64_t& end) {
    const uint64_t at = state_.offset;
    uint32_t word = 0;
    if (reader_.word(at, word) != 4 || (word & simh::kReservedBits) != 0) return false;
    const size_t n = word & simh::kLengthMask;
    end = at + simh::framedSize(n);
    const uint64_t size = store_->size();
    // Small records, records larger than the buffer and records running past the image's end are
    // left to the slower way, which can name the problem.
    if (n < ImageReader::kStraight || n > capacity || end > size) return false;
    // Room for a pad byte, the closing length word and the first word of the next item.
    uint8_t tail[9];
    // At the end of the image fewer than four bytes may follow, so the read asks just for what is
    // there.
    const size_t pad = n & 1, after = std::min<uint64_t>(4, size - end);
    struct iovec parts[2] = {{buffer, n}, {tail, pad + 4 + after}};
    ssize_t got = store_->readAtv(at + 4, parts, 2);
    // The closing word must repeat the opening one, flag included; otherwise the framing is
    // broken.
    if (got != static_cast<ssize_t>(n + pad + 4 + after) || simh::getWord(tail + pad) != word) return false;
    // The closing word and what follows it came with the same read, so they are given to the
    // reader under their own offset, end - 4.
    reader_.keep(end - 4, tail + pad, 4 + after);
    length = n;
    bad = (word & simh::kBadRecord) != 0;
    return true;
}

// Reads one record and stands behind it. A mark is crossed and reported with length 0. Other
// failures leave the tape in front of the item, past any gaps before it.
TapeResult VirtualTape::readRecord(uint8_t* buffer, size_t capacity, size_t& length) {
    length = 0;
    if (TapeResult r = needPosition(); !r.ok()) return r;
    if (TapeResult r = settle(); !r.ok()) return r;
    if (state_.blockSize) return readFixed(buffer, capacity, length);
    TapePosition& p = state_.position;
    uint64_t start = state_.offset, end = 0;
    bool bad = false;
    // Anything but a good large record (a mark, a gap, damage) is read
    // through the reader, which tells what it is.
    if (!readStraight(buffer, capacity, length, bad, end)) {
        Item item = next();
        if (item.kind == ItemKind::Mark) {
            standAt(item.end, p.file + 1, 0);
            return TapeResult::fail(TapeCondition::TapeMark, "a tape mark was read");
        }
        if (item.kind != ItemKind::Record) return fromItem(item, 0);
        if (item.length > capacity) {
            // length tells how large a buffer is needed, and since the tape has not passed the
            // record, the same call with a larger buffer reads it.
            length = item.length;
            return TapeResult::fail(TapeCondition::RecordTooLarge, "the record at byte " + std::to_string(item.start) +
                                                                       " holds " + std::to_string(item.length) +
                                                                       " bytes");
        }
        ssize_t got = reader_.read(item.start + 4, buffer, item.length);
        if (got != static_cast<ssize_t>(item.length))
            return TapeResult::fail(TapeCondition::IoError, "cannot read the record at byte " +
                                                                std::to_string(item.start) + " of the tape image");
        length = item.length;
        start = item.start;
        end = item.end;
        bad = item.bad;
    }
    standAt(end, p.file, p.block >= 0 ? p.block + 1 : -1);
    // A bad record is still delivered: buffer and length are filled and the tape has moved on,
    // with 1 reported as done.
    if (bad)
        return TapeResult::fail(TapeCondition::BadRecord,
                                "the record at byte " + std::to_string(start) + " is marked bad", 1);
    return {};
}

// Fixed block mode: whole blocks up to capacity, each block one record,
// stopping before a tape mark (read by the next call) or a record of
// another size.
TapeResult VirtualTape::readFixed(uint8_t* buffer, size_t capacity, size_t& length) {
    const size_t block = state_.blockSize;
    if (capacity < block || capacity % block != 0)
        return TapeResult::fail(TapeCondition::Invalid,
                                "in fixed block mode a read is whole blocks of " + std::to_string(block) + " bytes");
    TapePosition& p = state_.position;
    bool bad = false;
    while (length < capacity && !bad) {
        Item item = next();
        // What stops the loop is reported just when no block was read yet. Otherwise the call
        // succeeds with the blocks it has, and the next call meets the same item first: three
        // blocks of 512 before a mark give a length of 1536, then the mark.
        bool first = length == 0;
        if (item.kind == ItemKind::Mark) {
            if (!first) break;
            standAt(item.end, p.file + 1, 0);
            return TapeResult::fail(TapeCondition::TapeMark, "a tape mark was read");
        }
        if (item.kind != ItemKind::Record) {
            if (!first) break;
            return fromItem(item, 0);
        }
        if (item.length != block) {
            if (!first) break;
            return TapeResult::fail(TapeCondition::IoError, "the record at byte " + std::to_string(item.start) +
                                                                " holds " + std::to_string(item.length) +
                                                                " bytes, not one block of " + std::to_string(block));
        }
        // A failed read here is reported at once; length then counts the blocks read before it,
        // and the tape stands behind them.
        if (reader_.read(item.start + 4, buffer + length, block) != static_cast<ssize_t>(block))
            return TapeResult::fail(TapeCondition::IoError, "cannot read the record at byte " +
                                                                std::to_string(item.start) + " of the tape image");
        length += block;
        // A bad block ends the loop but is included in length, so it is the last block in the
        // buffer.
        bad = item.bad;
        standAt(item.end, p.file, p.block >= 0 ? p.block + 1 : -1);
    }
    if (bad) return TapeResult::fail(TapeCondition::BadRecord, "a block read is marked bad", 1);
    return {};
}

// Succeeds even where the image cannot be indexed: the reason goes to out.problem, and the fields
// that need the index keep their defaults. With no tape loaded, the fields about position and
// contents are left out.
TapeResult VirtualTape::status(TapeStatus& out) {
    out = TapeStatus{};
    out.device = device_;
    out.kind = "virtual tape";
    out.loaded = state_.loaded;
    out.blockSize = state_.blockSize;
    out.writeProtected = !store_->writable();
    out.capacity = capacity_;
    if (!state_.loaded) return {};
    tell(out.position);
    out.atBeginning = state_.positionKnown && state_.offset == 0;
    out.bytesUsed = imageSize();
    // Measured by the bytes used, not by where the tape stands, so a full tape shows this even
    // after a rewind.
    out.atEndOfMedium = capacity_ && imageSize() >= *capacity_ - earlyWarningMargin(*capacity_);
    if (TapeResult r = needIndex(); !r.ok()) {
        out.problem = r.detail;
        return {};
    }
    out.atEndOfData = state_.positionKnown && state_.offset == index_->endOfData;
    out.filesRecorded = index_->filesRecorded();
    out.problem = index_->damage;
    return {};
}

// Ends the written file, then syncs the image, then hands over the index and the state. A failure
// does not stop the later steps, and the first one is returned. Calls after the first do nothing
// and report success.
TapeResult VirtualTape::close() {
    if (closed_) return {};
    TapeResult result;
    if (state_.loaded && state_.positionKnown) result = endWrittenFile();
    closed_ = true;
    std::string note;
    // Collects the outcome of the steps: the first failure is kept as the result, and the first
    // note from a step that succeeded is kept apart.
    auto keep = [&result, &note](TapeResult r) {
        if (result.ok() && !r.ok()) result = std::move(r);
        if (r.ok() && note.empty()) note = r.note;
    };
    // Needed as well as endWrittenFile, which is skipped for an unknown position and returns early
    // when the mark fails.
    keep(settle());
    // The image is synced before the index and the state that describe it are kept, so they do not
    // get ahead of its contents.
    if (wrote_)
        if (int e = store_->sync(); e != 0) keep(ioFail("cannot flush the tape image", e));
    if (keepIndex_ && index_ && indexChanged_) keep(keepIndex_(*index_));
    // The state is kept even when nothing was written, since motion alone changes the position.
    if (persist_) keep(persist_(state_));
    if (result.ok()) result.note = note;
    return result;
}

}  // namespace kit::media
