// The writer threads of a restore: regular files whose data the tape's
// thread holds in memory are created, written, given their owner, mode
// and times and renamed into place by a pool, while the tape is read on.
// What must keep the tape's order keeps it: nothing is done at a name, or
// below it, while a file is still being written there, and the problems
// of each file come back to the tape's thread to be told.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kit/common/thread_pool.h"
#include "kit/tar/disk/names.h"

namespace kit::tar {

// What went wrong with one member, told once it is done with.
struct Problems {
    std::vector<std::pair<std::string, std::string>> said;  // (name shown, why)
    bool abandoned = false;  // not restored, and nothing to tell: the run was interrupted
    // what went wrong, with errno's text.
    void fail(const std::string& shown, const std::string& what);
    void skipped(const std::string& shown, const std::string& why) { said.emplace_back(shown, why); }
    bool none() const { return said.empty() && !abandoned; }
};

class RestoreWriters {
public:
    static constexpr size_t kBudget = 16u << 20;  // bytes of data held for the writers, at most
    // The largest file handed to the writers: anything larger is written
    // as it is read.
    static constexpr size_t kLargest = 1u << 20;

    explicit RestoreWriters(unsigned threads, size_t budget = kBudget);
    ~RestoreWriters();
    RestoreWriters(const RestoreWriters&) = delete;
    RestoreWriters& operator=(const RestoreWriters&) = delete;

    // Waits until no file is being written at where or at a directory on
    // the way to it.
    void waitFor(const SplitName& where);
    // Writes the file at where (waited for before) on a writer thread:
    // job does it all and says what went wrong; bytes is what it holds.
    // Waits first while the held bytes would go past the budget.  Files
    // go to the writers in batches, a thread's task each.
    void start(const SplitName& where, size_t bytes, std::function<Problems()> job);
    // The problems of the files written since the last call, each file's
    // own; an empty one for a file restored whole.
    std::vector<Problems> takeDone();
    // Every file given is written.
    void waitAll();

private:
    static constexpr size_t kBatchFiles = 32;
    static constexpr size_t kBatchBytes = 1u << 20;
    struct Held {
        std::string key;
        size_t bytes;
        std::function<Problems()> job;
    };
    // The batch being gathered to the writers; under the lock.
    void submit();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_set<std::string> writing_;
    size_t held_ = 0;
    size_t budget_;
    std::vector<Problems> done_;
    std::vector<Held> batch_;  // given, not yet handed to a writer
    size_t batchBytes_ = 0;
    ThreadPool pool_;  // last: its threads end before what they use goes
};

}  // namespace kit::tar
