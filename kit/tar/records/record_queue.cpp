// The tape-writer thread and the records it is handed.
#include "kit/tar/records/record_queue.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kit::tar {

using media::TapeResult;

RecordQueue::RecordQueue(RecordWriter& records, size_t recordSize, size_t capacity)
    : records_(records), recordSize_(recordSize), depth_(recordSize ? capacity / recordSize : 0) {
    if (depth_ < 2) depth_ = 0;
}

RecordQueue::~RecordQueue() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            urgent_ = stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
}

std::vector<uint8_t> RecordQueue::spare() {
    std::lock_guard lock(mutex_);
    if (depth_ == 0 || spare_.empty()) return {};
    std::vector<uint8_t> buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
}

void RecordQueue::push(Item&& item) {
    if (depth_ == 0) {
        writeItem(item, false);
        return;
    }
    if (!thread_.joinable()) thread_ = std::jthread([this] { run(); });
    bool wake = false;
    {
        std::unique_lock lock(mutex_);
        if (items_.size() >= depth_) {
            urgent_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return items_.size() < depth_; });
            urgent_ = false;
        }
        items_.push_back(std::move(item));
        // The tape writer is woken for a batch of records, not for each.
        wake = items_.size() == std::min(kBatch, depth_) || urgent_;
    }
    if (wake) changed_.notify_all();
}

TapeResult RecordQueue::write(const uint8_t* data, size_t size) {
    {
        std::lock_guard lock(mutex_);
        if (!failure_.ok()) return failure_;
    }
    if (depth_ == 0) {
        // Unqueued, the record goes on the tape from where it lies.
        putOnTape(data, size);
    } else {
        Item item;
        item.data = spare();
        item.data.assign(data, data + size);
        push(std::move(item));
    }
    std::lock_guard lock(mutex_);
    return failure_;
}

void RecordQueue::memberEnds(long member, int64_t offset, const uint8_t* tail, size_t tailSize, bool cuttable) {
    Item item;
    item.mark = true;
    item.member = member;
    item.offset = offset;
    if (cuttable && depth_) {
        item.data = spare();
        item.data.assign(tail, tail + tailSize);
    }
    push(std::move(item));
    if (cuttable || depth_ == 0) return;
    // Compressed: the archive side goes on only once the tape writer knows
    // whether it is to end here.
    std::unique_lock lock(mutex_);
    urgent_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return passed_ >= member || endedAfter_ != 0 || !failure_.ok() || nearEnd_; });
    urgent_ = false;
}

void RecordQueue::run() {
    for (;;) {
        Item item;
        bool waited = false;
        {
            std::unique_lock lock(mutex_);
            // A few records at a time, or what there is after a moment
            // or when someone waits: the drive never waits long for one.
            changed_.wait_for(lock, std::chrono::milliseconds(5), [&] {
                return items_.size() >= std::min(kBatch, depth_) || (urgent_ && !items_.empty()) || stopping_;
            });
            if (items_.empty()) {
                if (stopping_) return;
                continue;
            }
            item = std::move(items_.front());
            items_.pop_front();
            busy_ = true;
            waited = urgent_;
        }
        // Only someone waiting (for room, or for the queue to empty) is told.
        if (waited) changed_.notify_all();
        writeItem(item, true);
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
            if (spare_.size() < depth_) spare_.push_back(std::move(item.data));
            waited = urgent_;
        }
        if (waited) changed_.notify_all();
    }
}

void RecordQueue::writeItem(Item& item, bool asynchronous) {
    {
        std::lock_guard lock(mutex_);
        // After a failure, or once the archive is ended, nothing more goes
        // on the tape.
        if (!failure_.ok() || endedAfter_ != 0) return;
    }
    if (item.mark) {
        bool near = false;
        {
            std::lock_guard lock(mutex_);
            near = nearEnd_;
        }
        // Queued, the archive side may be past this member: the archive
        // ends here on the tape, whatever came after it.  Unqueued or
        // compressed, the archive side ends it itself.
        if (near && asynchronous && !item.data.empty()) return end(item);
        std::lock_guard lock(mutex_);
        if (!near) passed_ = item.member;
        return;
    }
    putOnTape(item.data.data(), item.data.size());
}

void RecordQueue::putOnTape(const uint8_t* data, size_t size) {
    TapeResult r;
    bool near = false;
    {
        std::lock_guard tape(tape_);
        r = records_.write(data, size);
        near = records_.nearEnd();
    }
    std::lock_guard lock(mutex_);
    if (!r.ok() && failure_.ok()) failure_ = r;
    nearEnd_ = near;
}

void RecordQueue::end(const Item& mark) {
    // The end blocks (two of 512 zero bytes) after the member's last byte,
    // the record padded with zeros: what closing the archive there writes.
    std::vector<uint8_t> record(recordSize_, 0);
    std::memcpy(record.data(), mark.data.data(), mark.data.size());
    size_t records = mark.data.size() + 1024 > recordSize_ ? 2 : 1;
    TapeResult r;
    {
        std::lock_guard tape(tape_);
        for (size_t i = 0; i < records && r.ok(); ++i) {
            r = records_.write(record.data(), record.size());
            std::memset(record.data(), 0, record.size());
        }
    }
    std::lock_guard lock(mutex_);
    if (!r.ok() && failure_.ok()) failure_ = r;
    endedAfter_ = mark.member;
}

long RecordQueue::endedAfter() {
    std::lock_guard lock(mutex_);
    return endedAfter_;
}

long RecordQueue::passed() {
    std::lock_guard lock(mutex_);
    return passed_;
}

bool RecordQueue::nearEnd() {
    std::lock_guard lock(mutex_);
    return nearEnd_;
}

TapeResult RecordQueue::drain() {
    std::unique_lock lock(mutex_);
    urgent_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return items_.empty() && !busy_; });
    urgent_ = false;
    return failure_;
}

TapeResult RecordQueue::endArchive() {
    drain();
    std::lock_guard tape(tape_);
    return records_.endArchive();
}

TapeResult RecordQueue::beginAppend() {
    TapeResult r = records_.beginAppend();
    if (r.ok() && depth_) {
        first_ = records_.placeOf(0);
        second_ = records_.placeOf(static_cast<int64_t>(recordSize_));
    }
    return r;
}

TapePlace RecordQueue::placeOf(int64_t offset) {
    if (depth_ == 0) return records_.placeOf(offset);
    const auto size = static_cast<int64_t>(recordSize_);
    TapePlace place{first_.volume, first_.file, -1, static_cast<long>(offset % size)};
    long per = second_.record - first_.record;  // the medium's records in one of ours
    if (first_.record < 0 || per <= 0) return place;
    long medium = static_cast<long>(size) / per;
    place.record = first_.record + static_cast<long>(offset / size) * per + place.offset / medium;
    place.offset %= medium;
    return place;
}

int RecordQueue::volume() {
    if (depth_) return first_.volume;
    return records_.volume();
}

void RecordQueue::memberData(std::string name, int64_t start, int64_t size) {
    // Only a change of volume needs it, and a change of volume is written
    // unqueued: queued, the tape writer is not to be waited for.
    if (depth_) return;
    records_.memberData(std::move(name), start, size);
}

std::string RecordQueue::volumeRefusal() {
    std::lock_guard tape(tape_);
    return records_.volumeRefusal();
}

long RecordQueue::fileNumber() {
    if (depth_) return first_.file;
    return records_.fileNumber();
}

}  // namespace kit::tar
