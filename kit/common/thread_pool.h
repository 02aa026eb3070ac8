// Worker threads running the tasks given them, first given first begun,
// each started when a task finds no thread free to take it, up to a
// number; and the number of cores this process may run on.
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
    // At most threads at once (at least 1); none until a task comes, so
    // that a run that gives few tasks starts few threads.
    explicit ThreadPool(unsigned threads);
    // Every task given still runs; then the threads end.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void submit(std::function<void()> task);
    // The threads it may run.
    unsigned size() const { return most_; }

private:
    void work(std::stop_token stop);

    unsigned most_;
    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<std::function<void()>> tasks_;
    unsigned waiting_ = 0;  // threads free for the next task
    std::vector<std::jthread> workers_;
};

}  // namespace kit
