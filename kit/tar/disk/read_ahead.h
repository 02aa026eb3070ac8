// Reading ahead of a create's walk: the entries of each directory batch
// the walk is about to visit are stat'ed by a small pool of readers, and
// the regular files among them have their data asked of the disk
// (readahead), several requests at once, in the order the walk will come
// to them, up to a fixed budget of bytes the walk has not yet passed.  The walk itself opens, reads and checks every
// file as before: what is archived, in which order, and every check of a file that changes while it is read stay its
// own.
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/common/fd.h"
#include "kit/common/thread_pool.h"

namespace kit::tar {

class ReadAhead {
public:
    static constexpr size_t kBudget = 64u << 20;  // bytes ahead of the walk, at most
    static constexpr unsigned kReaders = 2;       // each keeps the disk busy with a file's requests

    explicit ReadAhead(size_t budget = kBudget, unsigned readers = kReaders);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    struct Entries;
    // The entries of one directory batch, given in the order the walk
    // visits them; reached(i) as the walk comes to entry i.  A batch begun
    // inside another (a subdirectory entered) is read ahead first, as the
    // walk comes to it first.  Ends with the batch.
    class Batch {
    public:
        Batch() = default;
        Batch(ReadAhead* owner, std::shared_ptr<Entries> entries);
        ~Batch();
        Batch(Batch&& other) noexcept;
        Batch& operator=(Batch&&) = delete;
        void add(const char* leaf, unsigned char type);
        // Every entry given: the readers may start on them.
        void start();
        void reached(size_t index);

    private:
        ReadAhead* owner_ = nullptr;
        std::shared_ptr<Entries> entries_;
    };
    // A batch of the directory dirFd (duplicated: the walk may close its
    // own before the readers are done).
    Batch batch(int dirFd);

private:
    // Takes the next entry to read ahead, or none; under the lock.
    bool take(std::shared_ptr<Entries>& from, size_t& index);
    void readEntry(const std::shared_ptr<Entries>& from, size_t index);
    void pump();
    void wake();
    void release(Entries& entries, size_t upTo);

    size_t budget_;
    unsigned readers_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Entries>> stack_;  // the batches begun, the walk's current one last
    size_t ahead_ = 0;                             // bytes asked for that the walk has not passed
    unsigned pumping_ = 0;                         // readers at work
    bool stopping_ = false;
    std::condition_variable idle_;
    ThreadPool pool_;  // last: its threads end before what they use goes
};

}  // namespace kit::tar
