// The worker threads and their queue of tasks.
#include "kit/common/thread_pool.h"

#include <sched.h>

namespace kit {

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

ThreadPool::ThreadPool(unsigned threads) {
    if (threads == 0) threads = 1;
    workers_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this](std::stop_token stop) { work(stop); });
}

ThreadPool::~ThreadPool() {
    {
        // Under the lock, so that no worker misses it between its look at
        // the queue and its wait.
        std::lock_guard lock(mutex_);
        for (std::jthread& w : workers_) w.request_stop();
    }
    ready_.notify_all();
    workers_.clear();  // joins, once the queue is empty
}

void ThreadPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void ThreadPool::work(std::stop_token stop) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // A stop ends the thread only once nothing is left to run.
            ready_.wait(lock, [&] { return !tasks_.empty() || stop.stop_requested(); });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace kit
