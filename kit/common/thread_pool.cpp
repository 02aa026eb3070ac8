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

ThreadPool::ThreadPool(unsigned threads) : most_(threads ? threads : 1) { workers_.reserve(most_); }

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
        if (tasks_.size() > waiting_ && workers_.size() < most_)
            workers_.emplace_back([this](std::stop_token stop) { work(stop); });
    }
    ready_.notify_one();
}

void ThreadPool::work(std::stop_token stop) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // A stop ends the thread only once nothing is left to run.
            ++waiting_;
            ready_.wait(lock, [&] { return !tasks_.empty() || stop.stop_requested(); });
            --waiting_;
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace kit
