// Incremental backups against GNU tar's --listed-incremental: a tree of
// 100,000 small files (tar_bench's), a full backup of each kind, then 1%
// of the files changed; timed, the incremental of each: TAR.EXE -G i (the
// dump file put back before each run, so each finds the same change) and
// --archive (the archive-bit record put back), against GNU tar with a copy
// of its level-0 snapshot, writing a file that is then synced, as TAR.EXE
// syncs its image.  Warm; the median of several runs, as the ratio
// TAR.EXE / GNU tar, with the cores there are.
//
//   incremental_bench [WORKDIR] [RUNS]     default /tmp/kovranex-bench, 5 runs
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "tests/support/private_home.h"

namespace {

using bench::median;
using bench::shell;

std::string work = "/tmp/kovranex-bench";
int runs = 5;

bench::Timed run(const std::vector<std::string>& args, const std::string& cwd) {
    return bench::run(args, cwd, bench::kitEnvironment(work, work + "/inc.tap"), work + "/stderr.log");
}

void must(const bench::Timed& t, const char* what) {
    if (t.status != 0) {
        std::fprintf(stderr, "%s exited %d (see %s/stderr.log)\n", what, t.status, work.c_str());
        std::exit(1);
    }
}

double timed(const std::vector<std::string>& args, const std::string& cwd, const std::string& before,
             const std::string& after, const char* what) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        shell(before + " && sync");
        double start = bench::now();
        bench::Timed t = run(args, cwd);
        if (!after.empty()) shell(after);
        must(t, what);
        times.push_back(bench::now() - start);
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::PrivateHome home;
    bench::readArguments(argc, argv, work, runs);
    const std::string tarExe = TAR_EXE;
    shell("mkdir -p '" + work + "'");
    std::printf("TAR.EXE %s\nwork directory %s, %u cores, median of %d runs\n", tarExe.c_str(), work.c_str(),
                bench::cores(), runs);
    std::fflush(stdout);
    const std::string tree = work + "/many";
    bench::makeTree(tree, 100000, 100, 100);
    const std::string image = work + "/inc.tap", dump = work + "/inc.dmp", bits = work + "/state/kovranex/archive-bits";
    shell("rm -f '" + image + "'* '" + dump + "' '" + bits + "' && touch '" + image + "'");
    // The full backups of each kind, then the change: every hundredth file.
    must(run({tarExe, "-c", "-G", "f", "-g", dump, tree}, work), "TAR.EXE -G f");
    must(run({tarExe, "-c", "--reset-archive", tree}, work), "TAR.EXE --reset-archive");
    shell("cd '" + work + "' && rm -f inc.snar && tar --listed-incremental=inc.snar -cf inc-full.tar many");
    shell("sleep 1.1; cd '" + tree + "' && find . -name 'f*00.dat' -exec sh -c 'echo changed >> \"$1\"' _ {} \\;");
    shell("cp '" + dump + "' '" + dump + ".0' && cp '" + bits + "' '" + bits + ".0' && cp '" + work + "/inc.snar' '" +
          work + "/inc.snar.0'");

    double gi = timed({tarExe, "-c", "-G", "i", "-g", dump, tree}, work, "cp '" + dump + ".0' '" + dump + "'", "",
                      "TAR.EXE -G i");
    double ab =
        timed({tarExe, "-c", "--archive", tree}, work, "cp '" + bits + ".0' '" + bits + "'", "", "TAR.EXE --archive");
    double gnu = timed({"tar", "--listed-incremental=" + work + "/inc.snar", "-cf", work + "/inc-gnu.tar", "many"},
                       work, "cp '" + work + "/inc.snar.0' '" + work + "/inc.snar'", "sync '" + work + "/inc-gnu.tar'",
                       "GNU tar --listed-incremental");
    std::printf(
        "incremental  100,000 files, 1%% changed   TAR.EXE -G i %7.4f s   --archive %7.4f s   GNU tar "
        "--listed-incremental %7.4f s   ratios %.2f and %.2f (goal <= 0.7)\n",
        gi, ab, gnu, gi / gnu, ab / gnu);
    shell("rm -f '" + image + "'* '" + work + "'/inc-*.tar '" + work + "'/inc.snar* '" + dump + "'*");
    return 0;
}
