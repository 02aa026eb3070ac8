// What the archiver's benchmarks share: starting a program with an
// environment of its own and timing it, shell steps, trees of files made
// once and kept and dropped from the page cache, the first tape file of an
// image, the cores there are, and the median of several runs.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/environment.h"
#include "tests/support/program.h"

namespace bench {

struct Timed {
    double seconds = 0;
    int status = -1;
};

inline double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The arguments most benchmarks take, [directory [runs]]: the work
// directory and the runs of each figure (at least one).
inline void readArguments(int argc, char** argv, std::string& work, int& runs) {
    if (argc > 1) work = argv[1];
    if (argc > 2) runs = std::max(1, std::atoi(argv[2]));
}

// What a kit program gets in a benchmark: TAPE, HOME an empty directory
// in work (so names are stored as they are from outside it) and the state
// directory in work; nothing of the user's.
inline testsupport::Environment kitEnvironment(const std::string& work, const std::string& tape) {
    mkdir((work + "/home").c_str(), 0755);
    return {{"TAPE", tape}, {"HOME", work + "/home"}, {"XDG_STATE_HOME", work + "/state"}};
}

// Runs args (args[0] looked up on PATH) in cwd with the environment env,
// standard output to /dev/null and standard error appended to errorLog;
// the time and exit status.
inline Timed run(const std::vector<std::string>& args, const std::string& cwd, const testsupport::Environment& env,
                 const std::string& errorLog) {
    testsupport::Command command;
    command.program = args.at(0);
    command.args.assign(args.begin() + 1, args.end());
    command.cwd = cwd;
    command.env = env;
    command.out = testsupport::Stream::null();
    command.err = testsupport::Stream::appendTo(errorLog);
    Timed t;
    double start = now();
    testsupport::Finished done = testsupport::run(command);
    t.seconds = now() - start;
    if (done.started) t.status = done.status();
    return t;
}

inline void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// Pseudo-random bytes that compress as badly as real data.
inline void fill(std::vector<char>& buffer, uint64_t& state) {
    for (size_t i = 0; i + 8 <= buffer.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::copy_n(reinterpret_cast<const char*>(&state), 8, buffer.data() + i);
    }
}

// files files of minSize to maxSize bytes below dir, 100 to a directory,
// made once (dir/.made says so).
inline void makeTree(const std::string& dir, long files, size_t minSize, size_t maxSize) {
    std::string done = dir + "/.made";
    if (access(done.c_str(), F_OK) == 0) return;
    shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    uint64_t state = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(files);
    std::vector<char> data(maxSize);
    fill(data, state);
    long perDir = files >= 100 ? 100 : files;
    for (long i = 0; i < files; ++i) {
        std::string sub = dir + "/d" + std::to_string(i / perDir / 20) + "/e" + std::to_string(i / perDir);
        if (i % perDir == 0) shell("mkdir -p '" + sub + "'");
        size_t size = minSize + (maxSize > minSize ? static_cast<size_t>(state % (maxSize - minSize)) : 0);
        if (maxSize > (1 << 20)) fill(data, state);
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        std::ofstream(sub + "/f" + std::to_string(i) + ".dat", std::ios::binary).write(data.data(), size);
    }
    shell("sync");
    std::ofstream(done) << "made\n";
}

// Drops path from the page cache (what was written to it goes to the disk
// first), as a tape read days after it was written finds it.
inline void dropFromCache(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fdatasync(fd) != 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
        std::fprintf(stderr, "cannot drop %s from the page cache\n", path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// Every file and directory below dir dropped from the page cache, as a
// tree not read for days finds it: what a "cold" run reads comes from the
// disk (the kernel keeps the directories' entries and the inodes).
inline void dropTreeFromCache(const std::string& dir) {
    std::vector<std::string> todo = {dir};
    while (!todo.empty()) {
        std::string at = todo.back();
        todo.pop_back();
        int fd = ::open(at.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            if (DIR* d = fdopendir(dup(fd))) {
                while (dirent* e = readdir(d))
                    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                        todo.push_back(at + "/" + e->d_name);
                closedir(d);
            }
        } else if (S_ISREG(st.st_mode)) {
            fdatasync(fd);
        }
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// The cores this process may run on (taskset -c 0,1 leaves two).
inline unsigned cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 0;
}

// The data of tape file 0 of a SIMH image, into out.
inline bool firstTapeFile(const std::string& image, const std::string& out) {
    std::ifstream in(image, std::ios::binary);
    std::ofstream to(out, std::ios::binary | std::ios::trunc);
    std::vector<char> record;
    for (;;) {
        uint8_t word[4];
        if (!in.read(reinterpret_cast<char*>(word), 4)) return false;
        uint32_t length = word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
        if (length == 0) return true;
        if (length >= 0xFF000000u) return false;
        size_t n = length & 0xFFFFFF;
        record.resize(n + (n & 1) + 4);
        if (!in.read(record.data(), static_cast<std::streamsize>(record.size()))) return false;
        to.write(record.data(), static_cast<std::streamsize>(n));
    }
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace bench
