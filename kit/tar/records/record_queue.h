// The queue of records between the archive and the tape: the archive's
// thread hands each record over and goes on, one tape-writer thread
// writes them through the record writer in order, so that a slow stretch
// of the tree does not stop a drive while the queue has records.  The
// first failure of the tape writer comes back to the archive side in
// order: on the next record handed over, and from then on; nothing after
// it is written.
//
// The early warning keeps its meaning: the archive ends after the member
// during which the tape met it.  The archive side marks where each member
// ends; at the first mark after the early warning the tape writer ends the
// archive there itself (the record the mark falls in completed with the
// archive's end blocks, as closing it there would have written them) and
// writes nothing more, and the archive side is told which member was the
// last.  A compressed stream cannot be ended at a mark: there the archive
// side waits at each mark until the tape writer has passed it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/media/tape_medium.h"
#include "kit/tar/records/record_writer.h"

namespace kit::tar {

class RecordQueue {
public:
    // capacity: bytes of records held at most; less than two records
    // writes each record at once, on the caller's thread.
    RecordQueue(RecordWriter& records, size_t recordSize, size_t capacity);
    ~RecordQueue();
    RecordQueue(const RecordQueue&) = delete;
    RecordQueue& operator=(const RecordQueue&) = delete;

    // As the record writer's, before any record.
    media::TapeResult beginAppend();
    // Hands one record over: the tape writer's first failure once it met one.
    media::TapeResult write(const uint8_t* data, size_t size);
    // Member number (from 1) ends at byte offset of the stream; tail is
    // the part of its last record before offset.  cuttable: the stream is
    // the records themselves (not compressed).
    void memberEnds(long member, int64_t offset, const uint8_t* tail, size_t tailSize, bool cuttable);
    // The member after which the tape writer ended the archive itself, or 0.
    long endedAfter();
    // Members whose ends the tape writer went past without ending there.
    long passed();
    // Whether the tape met its early warning with no next volume.
    bool nearEnd();
    // Waits until everything handed over is written or dropped; the first
    // failure.
    media::TapeResult drain();
    // The record writer's, once drained.
    media::TapeResult endArchive();
    // Where byte offset of the stream lies; offset past what is written
    // included (the tape file being written).  Queued, the records all go
    // into the one tape file begun (a change of volume writes unqueued),
    // so the place follows from where it begins, without waiting for the
    // tape writer.
    TapePlace placeOf(int64_t offset);
    int volume();
    // Whether records go through the tape writer's thread.
    bool queued() const { return depth_ != 0; }
    long fileNumber();
    std::string volumeRefusal();
    // As the record writer's: where a member's data lies in the stream, for
    // a part on another volume (so unqueued only).
    void memberData(std::string name, int64_t start, int64_t size);
    RecordWriter& writer() { return records_; }

private:
    struct Item {
        std::vector<uint8_t> data;  // a record; for a mark, its tail
        bool mark = false;
        long member = 0;
        int64_t offset = 0;
    };
    void run();
    // A buffer of a record written, to be filled again.
    std::vector<uint8_t> spare();
    // On the tape writer's thread (or the caller's, unqueued).
    void writeItem(Item& item, bool asynchronous);
    // One record onto the tape, its failure and the early warning kept.
    void putOnTape(const uint8_t* data, size_t size);
    void end(const Item& mark);
    void push(Item&& item);

    RecordWriter& records_;
    size_t recordSize_;
    size_t depth_;  // records held at most; 0: unqueued
    std::mutex mutex_;
    std::condition_variable changed_;
    static constexpr size_t kBatch = 16;  // records the tape writer is woken for
    std::deque<Item> items_;
    bool urgent_ = false;  // someone waits for the queue: every record is written at once
    bool stopping_ = false;
    std::vector<std::vector<uint8_t>> spare_;  // buffers of records written, for reuse
    bool busy_ = false;                        // the tape writer holds an item
    media::TapeResult failure_;
    bool nearEnd_ = false;
    long endedAfter_ = 0;
    long passed_ = 0;
    TapePlace first_, second_;  // queued: the places of the first two records
    std::mutex tape_;           // held while the record writer is in use
    std::jthread thread_;
};

}  // namespace kit::tar
