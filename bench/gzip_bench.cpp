// -z on every core against GNU tar -z: 500 MB of text (five files of
// 100 MB of words, made once), each compressed into an archive that is
// then synced, warm; the median of several runs as the ratio TAR.EXE /
// GNU tar, with the cores there are, and whether gzip -t takes TAR.EXE's
// stream.
//
//   gzip_bench [WORKDIR] [RUNS]     default /tmp/kovranex-bench, 3 runs
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "tests/support/private_home.h"

namespace {

using bench::median;
using bench::shell;

std::string work = "/tmp/kovranex-bench";
int runs = 3;

// Five files of 100 MB of words in lines, made once: text that compresses
// about as a log or source does.
void makeText(const std::string& dir) {
    if (access((dir + "/.made").c_str(), F_OK) == 0) return;
    shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    static const char* words[] = {"the",    "tape",   "record", "of",  "archive", "member", "block", "volume",
                                  "header", "backup", "file",   "and", "written", "read",   "drive", "restore"};
    uint64_t s = 0x9E3779B97F4A7C15ull;
    for (int f = 0; f < 5; ++f) {
        std::ofstream out(dir + "/text" + std::to_string(f) + ".txt", std::ios::binary);
        std::string line;
        for (size_t written = 0; written < 100000000;) {
            line.clear();
            for (int w = 0; w < 12; ++w) {
                s ^= s << 13, s ^= s >> 7, s ^= s << 17;
                line += words[s % 16];
                line += (s >> 8) % 7 ? ' ' : ',';
                if ((s >> 12) % 5 == 0) line += std::to_string((s >> 16) % 100000);
            }
            line += '\n';
            out << line;
            written += line.size();
        }
    }
    shell("sync");
    std::ofstream(dir + "/.made") << "made\n";
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::PrivateHome home;
    bench::readArguments(argc, argv, work, runs);
    shell("mkdir -p '" + work + "'");
    std::printf("TAR.EXE %s\nwork directory %s, %u cores, median of %d runs\n", TAR_EXE, work.c_str(), bench::cores(),
                runs);
    std::fflush(stdout);
    const std::string text = work + "/text";
    makeText(text);
    const std::string image = work + "/gz.tap", gnuArchive = work + "/gz-gnu.tgz";
    const testsupport::Environment env = bench::kitEnvironment(work, image);
    std::vector<double> ours, gnu;
    for (int i = 0; i < runs; ++i) {
        shell("rm -f '" + image + "'* && touch '" + image + "' && sync");
        bench::Timed t = bench::run({TAR_EXE, "-c", "-z", "-b", "20", text}, work, env, work + "/stderr.log");
        if (t.status != 0) std::fprintf(stderr, "TAR.EXE -c -z exited %d\n", t.status);
        ours.push_back(t.seconds);
        shell("rm -f '" + gnuArchive + "' && sync");
        double start = bench::now();
        bench::Timed g = bench::run({"tar", "-b", "20", "-czf", gnuArchive, "text"}, work, env, work + "/stderr.log");
        shell("sync '" + gnuArchive + "'");
        gnu.push_back(bench::now() - start);
        if (g.status != 0) std::fprintf(stderr, "GNU tar -c -z exited %d\n", g.status);
    }
    const std::string stream = work + "/gz-ours.tgz";
    bool whole = bench::firstTapeFile(image, stream) && std::system(("gzip -t '" + stream + "'").c_str()) == 0;
    struct stat a {
    }, b{};
    stat(stream.c_str(), &a);
    stat(gnuArchive.c_str(), &b);
    std::printf(
        "-z of 500 MB of text   TAR.EXE %7.3f s (%.1f MB)   GNU tar %7.3f s (%.1f MB)   ratio %.2f (goal <= "
        "0.25)   gzip -t: %s\n",
        median(ours), a.st_size / 1e6, median(gnu), b.st_size / 1e6, median(ours) / median(gnu),
        whole ? "ok" : "FAILED");
    shell("rm -f '" + image + "'* '" + gnuArchive + "' '" + stream + "'");
    return whole ? 0 : 1;
}
