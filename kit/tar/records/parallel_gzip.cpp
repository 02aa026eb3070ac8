// The blocks of the parallel gzip stream: each deflated raw on a worker,
// handed on in order from the caller's thread.
#include "kit/tar/records/parallel_gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace kit::tar {

namespace {

// The farthest back deflate can refer, and so all a block can use of the input before it.
constexpr size_t kWindow = 32 * 1024;

void putLittle32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A raw deflate stream kept by each worker thread and reset for each
// block: made once, not for every block.
class Deflater {
public:
    explicit Deflater(int level) {
        // Null allocator fields make zlib use its own allocation functions.
        std::memset(&z_, 0, sizeof z_);
        // Negative window bits ask for raw deflate with a 32 KiB window. Without a header or
        // trailer around each block, the outputs can be joined end to end.
        ok_ = deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        level_ = level;
    }
    ~Deflater() {
        if (ok_) deflateEnd(&z_);
    }
    // A copy would share zlib's internal state and end it twice.
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    int level() const { return level_; }

    // input deflated after dictionary into out: with a sync flush, or
    // ending the stream when last.  False with why.
    bool deflateBlock(const std::vector<uint8_t>& dictionary, const std::vector<uint8_t>& input, bool last,
                      std::vector<uint8_t>& out, std::string& why) {
        // The reset drops the history of the block this thread did before, which need not be the
        // one that precedes this block in the stream.
        if (!ok_ || deflateReset(&z_) != Z_OK) {
            why = "cannot start the compressor";
            return false;
        }
        // It has to be set after the reset and before the first deflate call. The stream's first
        // block has none.
        if (!dictionary.empty() &&
            deflateSetDictionary(&z_, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK) {
            why = "cannot give the compressor its dictionary";
            return false;
        }
        // Room for the worst case and the flush's marker; more if ever
        // that is not enough.
        out.resize(deflateBound(&z_, static_cast<uLong>(input.size())) + 16);
        z_.next_in = const_cast<Bytef*>(input.data());
        z_.avail_in = static_cast<uInt>(input.size());
        size_t used = 0;
        for (;;) {
            z_.next_out = out.data() + used;
            z_.avail_out = static_cast<uInt>(out.size() - used);
            int rc = deflate(&z_, last ? Z_FINISH : Z_SYNC_FLUSH);
            used = out.size() - z_.avail_out;
            if (rc == Z_STREAM_ERROR) break;
            // For a sync flush, output room left over is the proof that nothing is pending: with
            // avail_out at 0, zlib may still hold bytes although all input was taken. The last
            // block is complete only at Z_STREAM_END.
            bool complete = last ? rc == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out > 0;
            if (complete) {
                out.resize(used);
                return true;
            }
            // The next round goes on after the used bytes; zlib keeps its place in the input.
            out.resize(out.size() * 2);
        }
        why = "the compressor failed";
        return false;
    }

private:
    z_stream z_;
    bool ok_ = false;
    int level_ = 0;
};

}  // namespace

// The caller's thread fills dictionary, input and last before the block is submitted, and they
// stay unchanged after that. The worker sets the other fields under mutex_, and drain reads them
// only once done is true.
struct ParallelGzip::Block {
    std::vector<uint8_t> dictionary;
    std::vector<uint8_t> input;
    bool last = false;
    std::vector<uint8_t> output;
    uint32_t crc = 0;
    bool done = false;
    std::string error;
};

ParallelGzip::ParallelGzip(Sink sink, unsigned threads, int level)
    : sink_(std::move(sink)),
      level_(level),
      inFlight_(2 * static_cast<size_t>(threads ? threads : 1)),
      pool_(threads) {}

bool ParallelGzip::write(const void* data, size_t size) {
    if (failed_) return false;
    if (!started_) {
        started_ = true;
        // The header: deflate, no name, no time, from a Unix system.
        static const uint8_t header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
        if (!sink_(header, sizeof header)) return !(failed_ = true);
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        if (!filling_) {
            filling_ = std::make_shared<Block>();
            filling_->input.reserve(kBlock);
        }
        // A write of 300 KiB to an empty stream submits two blocks of 128 KiB and leaves 44 KiB in
        // filling_ for the next write or finish.
        size_t take = std::min(size, kBlock - filling_->input.size());
        filling_->input.insert(filling_->input.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        if (filling_->input.size() == kBlock) {
            submit(false);
            // This bounds the memory held: with 8 threads at most 16 blocks stay pending before
            // more input is taken.
            if (!drain(inFlight_)) return false;
        }
    }
    return true;
}

void ParallelGzip::submit(bool last) {
    // Input that ended exactly on a block's end, or no input at all, leaves nothing to fill from.
    // The empty block is still needed, as its Z_FINISH ends the deflate stream.
    std::shared_ptr<Block> block = filling_ ? std::move(filling_) : std::make_shared<Block>();
    filling_.reset();
    block->last = last;
    // Copied before window_ moves on to this block's own bytes; the worker must prime zlib with
    // what came before them.
    block->dictionary = window_;
    const std::vector<uint8_t>& in = block->input;
    if (in.size() >= kWindow) {
        window_.assign(in.end() - kWindow, in.end());
    } else {
        window_.insert(window_.end(), in.begin(), in.end());
        if (window_.size() > kWindow) window_.erase(window_.begin(), window_.end() - kWindow);
    }
    length_ += in.size();
    {
        // Queued here, on the caller's thread, so the order of pending_ is the input's order
        // whichever worker finishes first.
        std::lock_guard lock(mutex_);
        pending_.push_back(block);
    }
    int level = level_;
    pool_.submit([this, block, level] {
        // One compressor per worker thread, which outlives the task and is made anew only when the
        // level differs.
        thread_local std::unique_ptr<Deflater> deflater;
        if (!deflater || deflater->level() != level) deflater = std::make_unique<Deflater>(level);
        std::string why;
        std::vector<uint8_t> out;
        bool ok = deflater->deflateBlock(block->dictionary, block->input, block->last, out, why);
        uint32_t crc = static_cast<uint32_t>(crc32(0, block->input.data(), static_cast<uInt>(block->input.size())));
        {
            // Compression and the CRC ran without the lock; it is held only to publish the
            // results.
            std::lock_guard lock(mutex_);
            block->output = std::move(out);
            block->crc = crc;
            block->error = ok ? std::string() : why;
            block->done = true;
        }
        done_.notify_all();
    });
}

bool ParallelGzip::drain(size_t keep) {
    for (;;) {
        std::shared_ptr<Block> front;
        {
            std::unique_lock lock(mutex_);
            if (pending_.empty()) return true;
            if (!pending_.front()->done) {
                // With no more than keep blocks pending there is no need to wait, so write goes on
                // filling. With keep at 0 every block is waited for.
                if (pending_.size() <= keep) return true;
                done_.wait(lock, [&] { return pending_.front()->done; });
            }
            // Taken off the queue under the lock but handed to the sink after it is released, so a
            // slow sink does not hold up workers that are finishing.
            front = pending_.front();
            pending_.pop_front();
        }
        if (!front->error.empty()) {
            error_ = front->error;
            failed_ = true;
            return false;
        }
        // Joins the CRC so far with this block's, which needs only the second part's length. It
        // depends on blocks arriving in order, and starts from 0, the CRC of no input.
        crc_ = static_cast<uint32_t>(crc32_combine(crc_, front->crc, static_cast<z_off_t>(front->input.size())));
        if (!sink_(front->output.data(), front->output.size())) {
            failed_ = true;
            return false;
        }
    }
}

bool ParallelGzip::finish() {
    if (finished_) return !failed_;
    // An empty write puts out the header if nothing was written before, and returns false if the
    // stream has already failed.
    if (!write(nullptr, 0)) return false;
    finished_ = true;
    submit(true);
    if (!drain(0)) return false;
    std::vector<uint8_t> trailer;
    putLittle32(trailer, crc_);
    // The trailer holds the length modulo 2^32: 5 GiB of input is stored as 1 GiB.
    putLittle32(trailer, static_cast<uint32_t>(length_));
    if (!sink_(trailer.data(), trailer.size())) failed_ = true;
    return !failed_;
}

}  // namespace kit::tar
