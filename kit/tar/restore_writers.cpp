// The restore's writer threads and the names they are writing.
#include "kit/tar/restore_writers.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace kit::tar {

// Runs the jobs of files to be written on a pool, in batches, and keeps their names, held bytes
// and results under one mutex. The tape's thread calls waitFor for a name and then start, which
// gathers jobs until submit hands them on. A finished batch gives back its bytes and names and
// wakes the waiters; its results lie in done_ until takeDone collects them.
void Problems::fail(const std::string& shown, const std::string& what) {
    said.emplace_back(shown, what + ": " + std::strerror(errno));
}

RestoreWriters::RestoreWriters(unsigned threads, size_t budget) : budget_(budget), pool_(threads) {}

RestoreWriters::~RestoreWriters() { waitAll(); }

void RestoreWriters::waitFor(const SplitName& where) {
    std::unique_lock lock(mutex_);
    if (writing_.empty()) return;
    // The name and every directory above it, each made from the one before.
    std::vector<std::string> keys;
    std::string key = where.absolute ? "/" : "";
    for (size_t i = 0; i < where.parts.size(); ++i) {
        if (i) key += '/';
        key += where.parts[i];
        keys.push_back(key);
    }
    auto clear = [&] {
        for (const std::string& k : keys)
            if (writing_.count(k)) return false;
        return true;
    };
    if (clear()) return;
    submit();  // what is waited for may be in the batch being gathered
    changed_.wait(lock, clear);
}

void RestoreWriters::start(const SplitName& where, size_t bytes, std::function<Problems()> job) {
    std::string key = joinName(where);
    std::unique_lock lock(mutex_);
    if (held_ > 0 && held_ + bytes > budget_) {
        // The bytes waited for may belong to the batch still being gathered, which would never
        // finish unless handed on now. A file larger than the whole budget goes ahead once held_
        // is 0.
        submit();
        changed_.wait(lock, [&] { return held_ == 0 || held_ + bytes <= budget_; });
    }
    held_ += bytes;
    writing_.insert(key);
    batch_.push_back(Held{std::move(key), bytes, std::move(job)});
    batchBytes_ += bytes;
    if (batch_.size() >= kBatchFiles || batchBytes_ >= kBatchBytes) submit();
}

void RestoreWriters::submit() {
    if (batch_.empty()) return;
    auto files = std::make_shared<std::vector<Held>>(std::move(batch_));
    batch_.clear();
    batchBytes_ = 0;
    pool_.submit([this, files] {
        std::vector<Problems> results;
        results.reserve(files->size());
        // The jobs run without the lock, so the tape's thread can go on gathering meanwhile.
        for (Held& file : *files) results.push_back(file.job());
        {
            std::lock_guard lock(mutex_);
            for (size_t i = 0; i < files->size(); ++i) {
                held_ -= (*files)[i].bytes;
                writing_.erase((*files)[i].key);
                done_.push_back(std::move(results[i]));
            }
        }
        changed_.notify_all();
    });
}

std::vector<Problems> RestoreWriters::takeDone() {
    std::lock_guard lock(mutex_);
    std::vector<Problems> out;
    out.swap(done_);
    return out;
}

void RestoreWriters::waitAll() {
    std::unique_lock lock(mutex_);
    submit();
    changed_.wait(lock, [&] { return writing_.empty(); });
}

}  // namespace kit::tar
