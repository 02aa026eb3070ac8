// A model of a drive fed by a create: TAR.EXE and GNU tar archive the same
// cold tree of 200,000 small files (tar_bench's maker; each file dropped
// from the page cache before each run), and the archive's size is sampled
// every millisecond, which gives when each record became ready.  That
// timeline is replayed into a drive that streams at 160 or 400 MB/s from a
// buffer of 1 GiB: it starts once the buffer holds 64 MiB (or the archive
// has ended), stops when the buffer runs dry, and after a stop waits for
// 64 MiB again and spends 3 s repositioning before it streams on; while
// the buffer is full the program waits, and its timeline with it.  It
// prints the stops of each, the tree's average read rate (archive bytes
// over the program's time) and the cores there are.
//
//   drive_bench [WORKDIR] [RUNS]     default /tmp/kovranex-bench, 1 run
#include <time.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/bench_run.h"
#include "tests/support/private_home.h"

namespace {

using bench::shell;

std::string work = "/tmp/kovranex-bench";
int runs = 1;

// (seconds since the start, bytes of the archive written by then)
using Timeline = std::vector<std::pair<double, double>>;

// Starts args and samples the size of output every millisecond until it ends.
Timeline sample(const std::vector<std::string>& args, const std::string& cwd, const std::string& output) {
    testsupport::Command command;
    command.program = args[0];
    command.args.assign(args.begin() + 1, args.end());
    command.cwd = cwd;
    command.env = bench::kitEnvironment(work, work + "/drive.tap");
    command.out = testsupport::Stream::null();
    command.err = testsupport::Stream::appendTo(work + "/stderr.log");
    Timeline points;
    double start = bench::now();
    testsupport::Process p(command);
    for (;;) {
        bool ended = p.ended();
        struct stat st {};
        stat(output.c_str(), &st);
        points.emplace_back(bench::now() - start, static_cast<double>(st.st_size));
        if (ended) break;
        timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
    }
    if (p.wait().status() != 0)
        std::fprintf(stderr, "%s exited badly (see %s/stderr.log)\n", args[0].c_str(), work.c_str());
    return points;
}

// The bytes ready by the program's own time t.
double readyBy(const Timeline& line, double t, size_t& hint) {
    while (hint + 1 < line.size() && line[hint + 1].first <= t) ++hint;
    if (hint + 1 >= line.size()) return line.back().second;
    const auto& [t0, b0] = line[hint];
    const auto& [t1, b1] = line[hint + 1];
    return t1 > t0 ? b0 + (b1 - b0) * (t - t0) / (t1 - t0) : b1;
}

long stops(const Timeline& line, double speed) {
    const double buffer = 1024.0 * 1024 * 1024, resume = 64.0 * 1024 * 1024, reposition = 3.0, dt = 0.001;
    const double total = line.back().second, end = line.back().first;
    enum { Waiting, Repositioning, Streaming } drive = Waiting;
    double own = 0, taken = 0, held = 0, until = 0, clock = 0;
    bool started = false;
    long count = 0;
    size_t hint = 0;
    while (taken < total || held > 0) {
        clock += dt;
        // The program runs on while the buffer has room for what it makes.
        double next = std::min(own + dt, end);
        double more = readyBy(line, next, hint) - taken;
        double room = buffer - held;
        if (more <= room) {
            own = next;
        } else if (more > 0) {
            own += (next - own) * room / more;
            more = room;
        }
        taken += more;
        held += more;
        bool done = taken >= total;
        if (drive == Waiting && (held >= resume || (done && held > 0))) {
            drive = started ? Repositioning : Streaming;
            until = clock + reposition;
            started = true;
        }
        if (drive == Repositioning && clock >= until) drive = Streaming;
        if (drive == Streaming) {
            held -= std::min(held, speed * dt);
            if (held <= 0 && !done) {
                ++count;
                drive = Waiting;
            }
        }
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::PrivateHome home;
    bench::readArguments(argc, argv, work, runs);
    shell("mkdir -p '" + work + "'");
    std::printf("TAR.EXE %s\nwork directory %s, %u cores\n", TAR_EXE, work.c_str(), bench::cores());
    std::fflush(stdout);
    const std::string tree = work + "/small200k";
    bench::makeTree(tree, 200000, 1000, 9000);
    const std::string image = work + "/drive.tap", archive = work + "/drive-gnu.tar";
    for (int i = 0; i < runs; ++i) {
        shell("rm -f '" + image + "'* && touch '" + image + "' && sync");
        bench::dropTreeFromCache(tree);
        Timeline ours = sample({TAR_EXE, "-c", "-b", "20", tree}, work, image);
        shell("rm -f '" + archive + "' && sync");
        bench::dropTreeFromCache(tree);
        Timeline gnu = sample({"tar", "-b", "20", "-cf", archive, "small200k"}, work, archive);
        for (const auto& [name, line] : {std::pair{"TAR.EXE", &ours}, std::pair{"GNU tar", &gnu}}) {
            double rate = line->back().second / line->back().first / 1e6;
            std::printf(
                "drive model, cold 200,000 files   %-8s %6.1f MB in %6.2f s (%6.1f MB/s)   stops at 160 MB/s: "
                "%ld   at 400 MB/s: %ld\n",
                name, line->back().second / 1e6, line->back().first, rate, stops(*line, 160e6), stops(*line, 400e6));
        }
        std::fflush(stdout);
    }
    shell("rm -f '" + image + "'* '" + archive + "'");
    return 0;
}
