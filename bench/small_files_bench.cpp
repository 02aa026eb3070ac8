// Trees of small files against GNU tar: a create of 20,000 and of 200,000
// files of 1 to 9 kB, each file of the tree dropped from the page cache
// before every run of either program (cold, as a backup finds a tree);
// and their extract into an empty directory, each followed by sync -f of
// the destination, so that both are durable.  GNU tar writes an archive
// file then synced, TAR.EXE its virtual tape image (synced at the end of
// the archive), both in records of 20 x 512 bytes.  The median of several
// runs, as the ratio TAR.EXE / GNU tar, with the cores there are.
//
//   small_files_bench [WORKDIR] [RUNS]     default /tmp/kovranex-bench, 3 runs
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "tests/support/private_home.h"

namespace {

using bench::median;
using bench::shell;

std::string work = "/tmp/kovranex-bench";
int runs = 3;

bench::Timed run(const std::vector<std::string>& args, const std::string& cwd) {
    return bench::run(args, cwd, bench::kitEnvironment(work, work + "/small.tap"), work + "/stderr.log");
}

struct Pair {
    double ours = 0, gnu = 0;
};

// Each run: prepare (untimed), then the command and finish, timed.
double timed(const std::vector<std::string>& args, const std::string& cwd, const std::string& prepare,
             const std::string& tree, const std::string& finish, const char* what) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        shell(prepare + " && sync");
        if (!tree.empty()) bench::dropTreeFromCache(tree);
        double start = bench::now();
        bench::Timed t = run(args, cwd);
        if (!finish.empty()) shell(finish);
        times.push_back(bench::now() - start);
        if (t.status != 0) std::fprintf(stderr, "%s exited %d (see %s/stderr.log)\n", what, t.status, work.c_str());
    }
    return median(times);
}

void benchTree(const std::string& label, const std::string& tree) {
    const std::string tarExe = TAR_EXE;
    const std::string image = work + "/small.tap", gnuArchive = work + "/small-gnu.tar";
    const std::string parent = tree.substr(0, tree.rfind('/')), leaf = tree.substr(tree.rfind('/') + 1);
    Pair create;
    create.ours = timed({tarExe, "-c", "-b", "20", tree}, work,
                        "rm -f '" + image + "' '" + image + ".state' '" + image + ".index' && touch '" + image + "'",
                        tree, "", "TAR.EXE -c");
    create.gnu = timed({"tar", "-b", "20", "-cf", gnuArchive, leaf}, parent, "rm -f '" + gnuArchive + "'", tree,
                       "sync '" + gnuArchive + "'", "GNU tar -c");
    std::printf("create, cold   %-15s TAR.EXE %8.3f s   GNU tar %8.3f s   ratio %.2f (goal <= 0.5)\n", label.c_str(),
                create.ours, create.gnu, create.ours / create.gnu);
    std::fflush(stdout);
    const std::string ours = work + "/out-ours", gnu = work + "/out-gnu";
    Pair extract;
    extract.ours = timed({tarExe, "-x", "-b", "20"}, ours, "rm -rf '" + ours + "' && mkdir -p '" + ours + "'", "",
                         "sync -f '" + ours + "'", "TAR.EXE -x");
    extract.gnu = timed({"tar", "-b", "20", "-xf", gnuArchive}, gnu, "rm -rf '" + gnu + "' && mkdir -p '" + gnu + "'",
                        "", "sync -f '" + gnu + "'", "GNU tar -x");
    std::printf("extract, sync  %-15s TAR.EXE %8.3f s   GNU tar %8.3f s   ratio %.2f (goal <= 0.6)\n", label.c_str(),
                extract.ours, extract.gnu, extract.ours / extract.gnu);
    std::fflush(stdout);
    shell("rm -rf '" + ours + "' '" + gnu + "' '" + gnuArchive + "'");
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::PrivateHome home;
    bench::readArguments(argc, argv, work, runs);
    shell("mkdir -p '" + work + "'");
    std::printf("TAR.EXE %s\nwork directory %s, %u cores, median of %d runs\n", TAR_EXE, work.c_str(), bench::cores(),
                runs);
    std::fflush(stdout);
    bench::makeTree(work + "/small", 20000, 1000, 9000);
    bench::makeTree(work + "/small200k", 200000, 1000, 9000);
    benchTree("20,000 files", work + "/small");
    benchTree("200,000 files", work + "/small200k");
    shell("rm -f '" + work + "/small.tap'*");
    return 0;
}
