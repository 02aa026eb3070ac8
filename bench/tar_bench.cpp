// TAR.EXE against GNU tar: create, list and extract on two trees it makes
// (20,000 small files of about 100 MB, and 8 files of 128 MiB), each the
// median of several runs, as the ratio TAR.EXE / GNU tar; and TAR.EXE's
// peak memory on trees of 20,000 and 200,000 files.  Both use records of
// 20 x 512 bytes; GNU tar writes a file that is then synced (sync FILE),
// TAR.EXE the virtual tape image, synced at the end of the archive, both
// on the disk of the work directory.
//
//   tar_bench [WORKDIR] [RUNS]     default /tmp/kovranex-bench, 5 runs
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "tests/support/private_home.h"

namespace {

using bench::makeTree;
using bench::median;
using bench::now;
using bench::shell;
using bench::Timed;

std::string work = "/tmp/kovranex-bench";
int runs = 5;

Timed run(const std::vector<std::string>& args, const std::string& cwd) {
    return bench::run(args, cwd, bench::kitEnvironment(work, work + "/tape.tap"), work + "/stderr.log");
}

struct Pair {
    double ours, gnu;
};

// One operation, runs times for each program; prepare runs untimed before each.
Pair compare(const char* what, const std::string& label, const std::vector<std::string>& ours,
             const std::vector<std::string>& gnu, const std::string& oursCwd, const std::string& gnuCwd,
             const std::string& prepareOurs, const std::string& prepareGnu, const std::string& afterGnu = "") {
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        if (!prepareOurs.empty()) shell(prepareOurs);
        shell("sync");
        Timed t = run(ours, oursCwd);
        if (t.status != 0)
            std::fprintf(stderr, "TAR.EXE %s exited %d (see %s/stderr.log)\n", what, t.status, work.c_str());
        a.push_back(t.seconds);
        if (!prepareGnu.empty()) shell(prepareGnu);
        shell("sync");
        double start = now();
        Timed g = run(gnu, gnuCwd);
        if (!afterGnu.empty()) shell(afterGnu);
        g.seconds = now() - start;
        if (g.status != 0) std::fprintf(stderr, "GNU tar %s exited %d\n", what, g.status);
        b.push_back(g.seconds);
    }
    Pair p{median(a), median(b)};
    std::printf("%-8s %-22s TAR.EXE %8.4f s   GNU tar %8.4f s   ratio %.2f\n", what, label.c_str(), p.ours, p.gnu,
                p.ours / p.gnu);
    std::fflush(stdout);
    return p;
}

void benchTree(const std::string& label, const std::string& tree, const std::string& tarExe,
               const std::string& tapeExe) {
    std::string image = work + "/tape.tap";
    std::string gnuArchive = work + "/gnu.tar";
    std::string outOurs = work + "/out-ours", outGnu = work + "/out-gnu";
    std::string blankTape = "rm -f '" + image + "' '" + image + ".state' && touch '" + image + "'";
    std::string parent = tree.substr(0, tree.rfind('/'));
    std::string leaf = tree.substr(tree.rfind('/') + 1);
    compare("create", label, {tarExe, "-c", "-b", "20", tree}, {"tar", "-b", "20", "-cf", gnuArchive, leaf}, work,
            parent, blankTape, "rm -f '" + gnuArchive + "'", "sync '" + gnuArchive + "'");
    compare("list", label, {tarExe, "-t", "-b", "20"}, {"tar", "-b", "20", "-tf", gnuArchive}, work, work, "", "");
    std::string freshOurs = "rm -rf '" + outOurs + "' && mkdir -p '" + outOurs + "'";
    std::string freshGnu = "rm -rf '" + outGnu + "' && mkdir -p '" + outGnu + "'";
    compare("extract", label, {tarExe, "-x", "-b", "20"}, {"tar", "-b", "20", "-xf", gnuArchive}, outOurs, outGnu,
            freshOurs, freshGnu);
    shell("rm -rf '" + outOurs + "' '" + outGnu + "'");
    (void)tapeExe;
}

// The peak resident memory of one TAR.EXE run, as GNU time reports it (a
// child started from this process would also count this process's peak).
long peakKiB(const std::vector<std::string>& args, const std::string& cwd) {
    std::string report = work + "/peak.txt";
    std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", report};
    timed.insert(timed.end(), args.begin(), args.end());
    if (run(timed, cwd).status != 0) std::fprintf(stderr, "%s failed\n", args[1].c_str());
    std::ifstream in(report);
    long kib = -1;
    in >> kib;
    return kib;
}

void peakMemory(const std::string& tree, long files, const std::string& tarExe) {
    std::string image = work + "/tape.tap";
    shell("rm -f '" + image + "' '" + image + ".state' && touch '" + image + "'");
    long create = peakKiB({tarExe, "-c", tree}, work);
    long list = peakKiB({tarExe, "-t"}, work);
    std::string out = work + "/out-mem";
    shell("rm -rf '" + out + "' && mkdir -p '" + out + "'");
    long extract = peakKiB({tarExe, "-x"}, out);
    shell("rm -rf '" + out + "'");
    std::printf("memory   %6ld files            create %6.1f MiB   list %6.1f MiB   extract %6.1f MiB\n", files,
                create / 1024.0, list / 1024.0, extract / 1024.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::PrivateHome home;
    bench::readArguments(argc, argv, work, runs);
    std::string tarExe = TAR_EXE, tapeExe = TAPE_EXE;
    shell("mkdir -p '" + work + "'");
    std::printf("TAR.EXE %s\nwork directory %s, median of %d runs\n", tarExe.c_str(), work.c_str(), runs);
    std::fflush(stdout);
    makeTree(work + "/small", 20000, 1000, 9000);
    makeTree(work + "/big", 8, 128 << 20, 128 << 20);
    makeTree(work + "/small200k", 200000, 1000, 9000);
    benchTree("20,000 small files", work + "/small", tarExe, tapeExe);
    benchTree("8 files of 128 MiB", work + "/big", tarExe, tapeExe);
    peakMemory(work + "/small", 20000, tarExe);
    peakMemory(work + "/small200k", 200000, tarExe);
    shell("rm -f '" + work + "/tape.tap' '" + work + "/tape.tap.state' '" + work + "/gnu.tar'");
    return 0;
}
