// A fixed set of worker threads running the tasks given them, first given
// first begun; and the number of cores this process may run on.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kit {

// The cores the process may run on (as taskset or a cgroup leaves them),
// at least 1.
unsigned usableCores();

class ThreadPool {
public:
    explicit ThreadPool(unsigned threads);
    // Every task given still runs; then the threads end.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void submit(std::function<void()> task);
    unsigned size() const { return static_cast<unsigned>(workers_.size()); }

private:
    void work(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::jthread> workers_;
};

}  // namespace kit
