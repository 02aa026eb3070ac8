// The virtual tape: every move walks the image's length words, so a
// damaged image stops the move with the offset instead of a wrong position.
#include "virtual_tape.h"

#include <cstring>

namespace kit {

using simh::Item;
using simh::ItemKind;

VirtualTape::VirtualTape(std::unique_ptr<ImageStore> store, DriveState state, std::string device,
                         std::optional<uint64_t> capacity, Persist persist)
    : store_(std::move(store)),
      state_(state),
      device_(std::move(device)),
      capacity_(capacity),
      persist_(std::move(persist)) {}

VirtualTape::~VirtualTape() { close(); }

TapeResult VirtualTape::needTape() const {
    if (!state_.loaded) return TapeResult::fail(TapeCondition::NoTape, "no tape loaded (LOAD loads it)");
    return {};
}

TapeResult VirtualTape::needWritable() const {
    if (TapeResult r = needTape(); !r.ok()) return r;
    if (!store_->writable()) return TapeResult::fail(TapeCondition::WriteProtected, "the tape is write-protected");
    return {};
}

Item VirtualTape::next() {
    for (;;) {
        Item item = simh::readForward(*store_, state_.offset);
        if (item.kind != ItemKind::Gap) return item;
        state_.offset = item.end;
    }
}

Item VirtualTape::previous() {
    for (;;) {
        Item item = simh::readBackward(*store_, state_.offset);
        if (item.kind != ItemKind::Gap) return item;
        state_.offset = item.start;
    }
}

void VirtualTape::crossForward(const Item& item) {
    state_.offset = item.end;
    if (item.kind == ItemKind::Mark) {
        ++state_.position.file;
        state_.position.block = 0;
    } else if (state_.position.block >= 0) {
        ++state_.position.block;
    }
}

void VirtualTape::crossBackward(const Item& item) {
    state_.offset = item.start;
    if (item.kind == ItemKind::Mark) {
        if (state_.position.file > 0) --state_.position.file;
        state_.position.block = -1;
    } else if (state_.position.block > 0) {
        --state_.position.block;
    }
    if (state_.offset == 0) state_.position = {};
}

TapeResult VirtualTape::settleBlock() {
    uint64_t offset = state_.offset;
    long records = 0;
    for (;;) {
        Item item = simh::readBackward(*store_, offset);
        switch (item.kind) {
        case ItemKind::Record:
            ++records;
            [[fallthrough]];
        case ItemKind::Gap:
            offset = item.start;
            continue;
        case ItemKind::Damaged:
        case ItemKind::IoError:
            return fromItem(item, 0);
        default:
            state_.position.block = records;
            return {};
        }
    }
}

TapeResult VirtualTape::fromItem(const Item& item, long done) const {
    switch (item.kind) {
    case ItemKind::EndOfImage:
    case ItemKind::EndOfMedium:
        return TapeResult::fail(TapeCondition::EndOfData, "end of data reached", done);
    case ItemKind::Damaged:
        return TapeResult::fail(TapeCondition::Damaged, item.problem, done);
    case ItemKind::IoError:
        return TapeResult::fail(TapeCondition::IoError, item.problem, done);
    default:
        return TapeResult{TapeCondition::None, {}, done};
    }
}

TapeResult VirtualTape::space(long count, bool files) {
    if (TapeResult r = needTape(); !r.ok()) return r;
    long done = 0;
    if (count >= 0) {
        while (done < count) {
            Item item = next();
            if (item.kind == ItemKind::Record || item.kind == ItemKind::Mark) {
                crossForward(item);
                bool mark = item.kind == ItemKind::Mark;
                if (mark == files) ++done;
                if (mark && !files) return TapeResult::fail(TapeCondition::TapeMark, "a tape mark was crossed", done);
            } else {
                return fromItem(item, done);
            }
        }
        return TapeResult{TapeCondition::None, {}, done};
    }
    TapeResult result{TapeCondition::None, {}, 0};
    bool crossedMark = false;
    while (done < -count && result.ok()) {
        Item item = previous();
        if (item.kind == ItemKind::EndOfImage) {
            state_.position = {};
            result = TapeResult::fail(TapeCondition::BeginOfTape, "beginning of tape reached");
        } else if (item.kind == ItemKind::Record || item.kind == ItemKind::Mark) {
            crossBackward(item);
            bool mark = item.kind == ItemKind::Mark;
            crossedMark = crossedMark || mark;
            if (mark == files) ++done;
            if (mark && !files) result = TapeResult::fail(TapeCondition::TapeMark, "a tape mark was crossed");
        } else {
            result = fromItem(item, 0);
        }
    }
    result.done = done;
    if (crossedMark && state_.position.block < 0) {
        TapeResult settled = settleBlock();
        if (!settled.ok() && result.ok()) return TapeResult::fail(settled.condition, settled.detail, done);
    }
    return result;
}

TapeResult VirtualTape::spaceFiles(long count) { return space(count, true); }
TapeResult VirtualTape::spaceRecords(long count) { return space(count, false); }

TapeResult VirtualTape::toEndOfData() {
    if (TapeResult r = needTape(); !r.ok()) return r;
    for (;;) {
        Item item = next();
        if (item.kind != ItemKind::Record && item.kind != ItemKind::Mark) {
            TapeResult r = fromItem(item, 0);
            return r.condition == TapeCondition::EndOfData ? TapeResult{} : r;
        }
        crossForward(item);
    }
}

TapeResult VirtualTape::tell(TapePosition& out) {
    if (TapeResult r = needTape(); !r.ok()) return r;
    out = state_.position;
    out.locator = static_cast<int64_t>(state_.offset);
    return {};
}

TapeResult VirtualTape::locate(const TapePosition& where) {
    if (TapeResult r = needTape(); !r.ok()) return r;
    if (where.locator < 0 || static_cast<uint64_t>(where.locator) > store_->size())
        return TapeResult::fail(TapeCondition::Invalid, "that position is not on this tape");
    state_.offset = static_cast<uint64_t>(where.locator);
    state_.position = where;
    return {};
}

TapeResult VirtualTape::flush() {
    if (int e = store_->sync(); e != 0)
        return TapeResult::fail(TapeCondition::IoError, std::string("cannot flush the tape image: ") + std::strerror(e));
    return {};
}

TapeResult VirtualTape::load() {
    state_.loaded = true;
    state_.offset = 0;
    state_.position = {};
    return {};
}

TapeResult VirtualTape::unload() {
    state_.loaded = false;
    state_.offset = 0;
    state_.position = {};
    return {};
}

TapeResult VirtualTape::rewind() {
    if (TapeResult r = needTape(); !r.ok()) return r;
    state_.offset = 0;
    state_.position = {};
    return {};
}

// Winding to the end and back leaves an image as it was: only the rewind shows.
TapeResult VirtualTape::retension() { return rewind(); }

TapeResult VirtualTape::setBlockSize(uint32_t bytes) {
    if (TapeResult r = needTape(); !r.ok()) return r;
    if (bytes > kMaxRecord) return TapeResult::fail(TapeCondition::Invalid, "block size too large");
    state_.blockSize = bytes;
    return {};
}

TapeResult VirtualTape::erase() {
    if (TapeResult r = needWritable(); !r.ok()) return r;
    if (int e = store_->truncate(state_.offset); e != 0)
        return TapeResult::fail(TapeCondition::IoError, std::string("cannot erase the tape image: ") + std::strerror(e));
    wrote_ = true;
    return {};
}

TapeResult VirtualTape::append(const uint8_t* bytes, size_t n, bool isMark) {
    if (!isMark && capacity_ && state_.offset + n > *capacity_)
        return TapeResult::fail(TapeCondition::EndOfMedium,
                                "end of medium: the tape's capacity of " + std::to_string(*capacity_) + " bytes is reached");
    uint64_t end = state_.offset + n;
    int e = store_->writeAt(state_.offset, bytes, n);
    // What lay beyond belongs to an older recording: a tape keeps nothing
    // after the last thing written.
    if (e == 0 && store_->size() > end) e = store_->truncate(end);
    if (e != 0) return TapeResult::fail(TapeCondition::IoError, std::string("cannot write the tape image: ") + std::strerror(e));
    wrote_ = true;
    state_.offset = end;
    return {};
}

TapeResult VirtualTape::writeMark() {
    if (TapeResult r = needWritable(); !r.ok()) return r;
    const uint8_t mark[4] = {0, 0, 0, 0};
    if (TapeResult r = append(mark, 4, true); !r.ok()) return r;
    ++state_.position.file;
    state_.position.block = 0;
    return {};
}

TapeResult VirtualTape::writeRecord(const uint8_t* data, size_t size) {
    if (TapeResult r = needWritable(); !r.ok()) return r;
    if (size == 0) return TapeResult::fail(TapeCondition::Invalid, "a record cannot be empty");
    size_t chunk = state_.blockSize ? state_.blockSize : size;
    if (chunk > kMaxRecord) return TapeResult::fail(TapeCondition::Invalid, "a record may hold at most 16777215 bytes");
    if (size % chunk != 0)
        return TapeResult::fail(TapeCondition::Invalid, "in fixed block mode a write must be whole blocks of " +
                                                            std::to_string(chunk) + " bytes");
    std::vector<uint8_t> framed;
    framed.reserve(size / chunk * simh::framedSize(chunk));
    for (size_t at = 0; at < size; at += chunk) {
        std::vector<uint8_t> one = simh::frameRecord(data + at, chunk);
        framed.insert(framed.end(), one.begin(), one.end());
    }
    if (TapeResult r = append(framed.data(), framed.size(), false); !r.ok()) return r;
    long records = static_cast<long>(size / chunk);
    if (state_.position.block >= 0) state_.position.block += records;
    return {};
}

TapeResult VirtualTape::readRecord(uint8_t* buffer, size_t capacity, size_t& length) {
    length = 0;
    if (TapeResult r = needTape(); !r.ok()) return r;
    Item item = next();
    if (item.kind == ItemKind::Mark) {
        crossForward(item);
        return TapeResult::fail(TapeCondition::TapeMark, "a tape mark was read");
    }
    if (item.kind != ItemKind::Record) return fromItem(item, 0);
    if (item.length > capacity) {
        length = item.length;
        return TapeResult::fail(TapeCondition::RecordTooLarge, "the record at byte " + std::to_string(item.start) +
                                                                   " holds " + std::to_string(item.length) + " bytes");
    }
    ssize_t got = store_->readAt(item.start + 4, buffer, item.length);
    if (got != static_cast<ssize_t>(item.length))
        return TapeResult::fail(TapeCondition::IoError,
                                "cannot read the record at byte " + std::to_string(item.start) + " of the tape image");
    length = item.length;
    crossForward(item);
    if (item.bad)
        return TapeResult::fail(TapeCondition::BadRecord,
                                "the record at byte " + std::to_string(item.start) + " is marked bad", 1);
    return {};
}

TapeResult VirtualTape::status(TapeStatus& out) {
    out = TapeStatus{};
    out.device = device_;
    out.kind = "virtual tape";
    out.loaded = state_.loaded;
    out.blockSize = state_.blockSize;
    out.writeProtected = !store_->writable();
    out.capacity = capacity_;
    if (!state_.loaded) return {};
    out.position = state_.position;
    out.atBeginning = state_.offset == 0;
    out.bytesUsed = store_->size();
    out.atEndOfMedium = capacity_ && store_->size() >= *capacity_;
    long marks = 0;
    bool dataAfterMark = false;
    uint64_t offset = 0;
    for (;;) {
        Item item = simh::readForward(*store_, offset);
        if (item.kind == ItemKind::Mark) {
            ++marks;
            dataAfterMark = false;
        } else if (item.kind == ItemKind::Record) {
            dataAfterMark = true;
        } else if (item.kind != ItemKind::Gap) {
            out.problem = item.problem;
            if (item.kind == ItemKind::EndOfImage || item.kind == ItemKind::EndOfMedium)
                out.atEndOfData = state_.offset >= offset;
            break;
        }
        offset = item.end;
    }
    out.filesRecorded = marks + (dataAfterMark ? 1 : 0);
    return {};
}

TapeResult VirtualTape::close() {
    if (closed_) return {};
    closed_ = true;
    if (wrote_) {
        if (int e = store_->sync(); e != 0)
            return TapeResult::fail(TapeCondition::IoError, std::string("cannot flush the tape image: ") + std::strerror(e));
    }
    if (persist_) return persist_(state_);
    return {};
}

}  // namespace kit
