// What TAPE.EXE's moves cost on virtual tapes of 10k, 100k and 1M records
// of 10240 bytes in 1,000 tape files: INQ, END, FILE n and BLOCK n with the
// index warm (the image in the page cache and cold), against TELL (the
// cost of starting the program); and the index rebuilt from a stale one
// against dd bs=1M reading the same image, warm and cold.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "tests/support/private_home.h"

#ifndef TAPE_EXE
#define TAPE_EXE "TAPE.EXE"
#endif

namespace {

constexpr uint32_t kRecord = 10240;
constexpr long kFiles = 1000;

void put32(uint8_t* p, uint32_t w) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(w >> (8 * i));
}

uint64_t imageSize(long records) {
    return static_cast<uint64_t>(records) * (kRecord + 8) + static_cast<uint64_t>(kFiles) * 4;
}

// records in kFiles tape files, each ended by its mark; made once and kept.
bool makeImage(const std::string& path, long records) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) == imageSize(records)) return true;
    std::fprintf(stderr, "making %s (%ld records)...\n", path.c_str(), records);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::vector<uint8_t> chunk;
    chunk.reserve(8 << 20);
    long perFile = records / kFiles;
    uint32_t seed = 1;
    auto flush = [&] {
        if (chunk.empty()) return true;
        bool ok = write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
        chunk.clear();
        return ok;
    };
    for (long f = 0; f < kFiles; ++f) {
        for (long r = 0; r < perFile; ++r) {
            size_t at = chunk.size();
            chunk.resize(at + kRecord + 8);
            put32(&chunk[at], kRecord);
            for (uint32_t i = 0; i < kRecord; i += 4) {
                seed = seed * 1664525u + 1013904223u;
                put32(&chunk[at + 4 + i], seed);
            }
            put32(&chunk[at + 4 + kRecord], kRecord);
            if (chunk.size() > (7 << 20) && !flush()) return false;
        }
        chunk.resize(chunk.size() + 4, 0);
    }
    bool ok = flush() && fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

// Runs words with the tape set to image and the state directory in dir;
// seconds it took.  A failed run ends the benchmark: its time means
// nothing.
double run(const std::vector<std::string>& words, const std::string& dir, const std::string& image) {
    bench::Timed t = bench::run(words, ".", bench::kitEnvironment(dir, image), "/dev/null");
    if (t.status < 0 || t.status > 1) {
        std::fprintf(stderr, "%s failed\n", words[0].c_str());
        std::exit(1);
    }
    return t.seconds;
}

struct Measure {
    const char* name;
    std::vector<std::string> setup;  // a TAPE.EXE word run before each, not timed
    std::vector<std::string> word;   // empty: dd over the image
    bool cold;                       // the image dropped from the page cache first
    bool stale;                      // the saved index made stale first
};

}  // namespace

int main(int argc, char** argv) {
    testsupport::PrivateHome home;
    std::string dir = argc > 1 ? argv[1] : "/tmp/kovranex-tape-bench";
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<long> sizes = {10000, 100000, 1000000};
    if (argc > 3) sizes = {std::atol(argv[3])};
    mkdir(dir.c_str(), 0755);
    const std::string tape = TAPE_EXE;

    const std::vector<Measure> measures = {
        {"TELL", {}, {tape, "TELL"}, false, false},
        {"INQ", {}, {tape, "INQ"}, false, false},
        {"END", {tape, "REW"}, {tape, "END"}, false, false},
        {"FILE 999", {tape, "REW"}, {tape, "FILE", "999"}, false, false},
        {"FILE -499 from 500", {tape, "FILE", "500"}, {tape, "FILE", "-499"}, false, false},
        {"BLOCK n/2 in a file of n", {tape, "REW"}, {tape, "BLOCK", "half"}, false, false},
        {"BLOCK -1 across a mark", {tape, "FILE", "500"}, {tape, "BLOCK", "-1"}, false, false},
        {"TELL, image cold", {}, {tape, "TELL"}, true, false},
        {"INQ, image cold", {}, {tape, "INQ"}, true, false},
        {"END, image cold", {tape, "REW"}, {tape, "END"}, true, false},
        {"FILE 999, image cold", {tape, "REW"}, {tape, "FILE", "999"}, true, false},
        {"INQ, stale index (rebuilt)", {}, {tape, "INQ"}, false, true},
        {"dd bs=1M", {}, {}, false, false},
        {"INQ, stale index, image cold", {}, {tape, "INQ"}, true, true},
        {"dd bs=1M, image cold", {}, {}, true, false},
    };

    std::printf("%-30s", "median seconds");
    for (long n : sizes) std::printf(" %9ldk rec", n / 1000);
    std::printf("\n");
    std::vector<std::vector<double>> table(measures.size());
    for (long records : sizes) {
        std::string image = dir + "/tape-" + std::to_string(records) + ".tap";
        if (!makeImage(image, records)) {
            std::perror(image.c_str());
            return 1;
        }
        run({tape, "INQ"}, dir, image);  // the index made and saved
        for (size_t m = 0; m < measures.size(); ++m) {
            const Measure& what = measures[m];
            std::vector<double> times;
            int n = rounds;
            if (what.cold && records >= 1000000) n = std::min(rounds, 3);
            for (int i = 0; i < n; ++i) {
                if (!what.setup.empty()) run(what.setup, dir, image);
                if (what.stale) unlink((image + ".index").c_str());
                if (what.cold) bench::dropFromCache(image);
                std::vector<std::string> word = what.word;
                if (word.empty()) word = {"dd", "if=" + image, "of=/dev/null", "bs=1M"};
                for (std::string& w : word)
                    if (w == "half") w = std::to_string(records / kFiles / 2);
                times.push_back(run(word, dir, image));
            }
            table[m].push_back(bench::median(times));
        }
    }
    for (size_t m = 0; m < measures.size(); ++m) {
        std::printf("%-30s", measures[m].name);
        for (double t : table[m]) std::printf(" %13.4f", t);
        std::printf("\n");
    }
    return 0;
}
