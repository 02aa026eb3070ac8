// TAR.EXE --find across ten tape directory files of 20,000 members each
// (a rotation of ten tapes that each hold five archives of the same tree
// of 4,000 files, as a nightly create leaves them): one name, whose ten
// copies are on ten tapes, and a pattern taking 100 names of each; the
// median of several runs, the files warm in the page cache.  The files are
// made as the kit writes them (formatDirectory), with a digest for each
// regular member, and kept.  The goal: under 0.2 s.
//
//   find_bench [WORKDIR] [RUNS]     default /tmp/kovranex-bench, 9 runs
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "kit/tar/files/tape_directory.h"
#include "tests/support/private_home.h"

namespace {

std::string work = "/tmp/kovranex-bench";
int runs = 9;
const int kTapes = 10, kArchives = 5, kFiles = 4000;

std::string directoryFile(int tape) { return work + "/find/tape" + std::to_string(tape) + ".dir"; }

// Tape t: five archives of the tree, each a tape file of 400 records.
void makeDirectory(int t) {
    kit::tar::TapeDirectory directory;
    kit::tar::DirectoryTape& tape = directory.tapes.emplace_back();
    tape.identity = kit::tar::RecordDigest{0x9E3779B97F4A7C15ull * static_cast<uint64_t>(t + 1), 10240};
    tape.name = "/srv/tapes/week" + std::to_string(t) + ".tap";
    uint64_t state = 88172645463325252ull + static_cast<uint64_t>(t);
    for (int a = 0; a < kArchives; ++a) {
        kit::tar::DirectoryFile f{
            1,     a,     4000,           int64_t{a} * 41000000,
            false, false, {state, 10240}, 1700000000 + int64_t{t} * 7 * 86400 + int64_t{a} * 86400};
        tape.files.push_back(f);
        for (int i = 0; i < kFiles; ++i) {
            kit::tar::DirectoryMember m;
            m.place = kit::tar::TapePlace{1, a, i / 10, (i % 10) * 1024};
            m.size = 4000 + i * 25;
            m.mtime = 1690000000 + i;
            m.name = "data/d" + std::to_string(i / 100 / 20) + "/e" + std::to_string(i / 100) + "/f" +
                     std::to_string(i) + ".dat";
            m.hasDigest = true;
            for (uint8_t& b : m.digest) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                b = static_cast<uint8_t>(state >> 56);
            }
            tape.members.push_back(m);
        }
    }
    std::string why;
    if (!kit::tar::saveDirectory(directoryFile(t), directory, why)) {
        std::fprintf(stderr, "cannot write %s: %s\n", directoryFile(t).c_str(), why.c_str());
        std::exit(1);
    }
}

double timed(const std::vector<std::string>& words) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        bench::Timed t = bench::run(words, work, bench::kitEnvironment(work, work + "/none.tap"), work + "/stderr.log");
        if (t.status != 0)
            std::fprintf(stderr, "TAR.EXE --find exited %d (see %s/stderr.log)\n", t.status, work.c_str());
        times.push_back(t.seconds);
    }
    return bench::median(times);
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::PrivateHome home;
    bench::readArguments(argc, argv, work, runs);
    bench::shell("mkdir -p '" + work + "/find'");
    std::string done = work + "/find/made-2";
    if (access(done.c_str(), F_OK) != 0) {
        for (int t = 0; t < kTapes; ++t) makeDirectory(t);
        std::ofstream(done) << "made\n";
    }
    std::vector<std::string> words = {TAR_EXE, "--find"};
    for (int t = 0; t < kTapes; ++t) {
        words.push_back("-D");
        words.push_back(directoryFile(t));
    }
    std::printf("TAR.EXE %s\n%d tape directory files of %d members in %s, median of %d runs\n", TAR_EXE, kTapes,
                kArchives * kFiles, work.c_str(), runs);
    std::vector<std::string> one = words, pattern = words;
    one.push_back("/data/d1/e20/f2001.dat");
    pattern.push_back("/data/d1/e20/*");
    double name = timed(one), many = timed(pattern);
    std::printf("find one name (50 copies)          %.4f s   goal < 0.2 s\n", name);
    std::printf("find a pattern (5,000 copies)      %.4f s   goal < 0.2 s\n", many);
    return 0;
}
