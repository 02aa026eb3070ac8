// One gzip stream made on every core: the input cut into blocks, each
// deflated by a worker with the 32 KiB before it as its dictionary and
// ended on a byte boundary (a sync flush), the blocks joined in order into
// one deflate stream, and their CRCs combined for the trailer.  gzip,
// GNU tar and bsdtar read it as any other gzip stream.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/common/thread_pool.h"

namespace kit::tar {

class ParallelGzip {
public:
    // The compressed stream goes to sink, in order and always from the
    // thread that calls write() or finish(); sink's false stops it.
    using Sink = std::function<bool(const uint8_t* data, size_t size)>;
    static constexpr size_t kBlock = 128 * 1024;

    ParallelGzip(Sink sink, unsigned threads = usableCores(), int level = 6);
    ParallelGzip(const ParallelGzip&) = delete;
    ParallelGzip& operator=(const ParallelGzip&) = delete;

    // False once the sink failed or a block could not be compressed.
    bool write(const void* data, size_t size);
    // The last block, the blocks still being compressed, the trailer.
    bool finish();
    // Why write() or finish() failed, when the compressor failed.
    const std::string& error() const { return error_; }

private:
    struct Block;
    void submit(bool last);
    // Hands on the blocks done at the front, waiting for them while more
    // than keep are pending.
    bool drain(size_t keep);

    Sink sink_;
    int level_;
    size_t inFlight_;  // blocks compressed at once, at most
    std::shared_ptr<Block> filling_;
    std::vector<uint8_t> window_;  // the last 32 KiB of input handed to a block
    std::deque<std::shared_ptr<Block>> pending_;
    std::mutex mutex_;
    std::condition_variable done_;
    uint32_t crc_ = 0;
    uint64_t length_ = 0;
    bool started_ = false, failed_ = false, finished_ = false;
    std::string error_;
    ThreadPool pool_;  // last: its threads end before what they use goes
};

}  // namespace kit::tar
