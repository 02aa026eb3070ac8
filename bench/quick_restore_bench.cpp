// The quick restore through the tape directory, on a virtual tape of about
// 1 GiB holding 20,000 files (4 to 103 kB) in 5 archives, each archive
// written with -D: the time to restore one small file from the middle of
// the third archive through the directory, against GNU tar extracting it
// from the same archives read through a pipe (as from a tape, where
// nothing can be skipped by seeking: all five, since the latest copy may be
// in any), and against TAR.EXE's own sequential extract; and "-t -D"
// (which lists the tape and makes the directory again) against GNU tar's
// "-t" of the same archives in one file: with the directory file up to
// date, as a list through the menus finds it, and with none, so that it is
// written anew; and "--verify" (which reads the whole tape and checks every
// member's data against its digest in the directory) against GNU tar's
// "-t" reading the same archives through, from the file (--no-seek) and
// through a pipe, as from a tape.  Each figure is the median of several
// runs, the files warm in the page cache.
//
//   quick_restore_bench [WORKDIR] [RUNS]     default /tmp/kovranex-bench, 5 runs
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "tests/support/private_home.h"

namespace {

using bench::median;
using bench::shell;

std::string work = "/tmp/kovranex-bench";
int runs = 5;
const int kArchives = 5;

std::string tape() { return work + "/qfa.tap"; }
std::string directory() { return work + "/qfa.dir"; }

bench::Timed run(const std::vector<std::string>& args, const std::string& cwd) {
    return bench::run(args, cwd, bench::kitEnvironment(work, tape()), work + "/stderr.log");
}

std::string part(int i) { return work + "/qfa/part" + std::to_string(i); }

// The tape of five archives, its directory, and GNU tar's archives of the
// same parts, made once.
void makeTapes(const std::string& tarExe) {
    // Made again when the tape directory's form changes.
    std::string done = work + "/qfa-directory-2.made";
    if (access(done.c_str(), F_OK) == 0) return;
    shell("rm -f '" + tape() + "' '" + tape() + ".state' '" + tape() + ".index' '" + directory() + "' && touch '" +
          tape() + "'");
    for (int i = 0; i < kArchives; ++i) {
        bench::Timed t = run({tarExe, "-c", "-b", "20", "-D", directory(), part(i)}, work);
        if (t.status != 0) {
            std::fprintf(stderr, "TAR.EXE -c exited %d (see %s/stderr.log)\n", t.status, work.c_str());
            std::exit(1);
        }
        shell("cd '" + work + "' && tar -b 20 -cf qfa-gnu" + std::to_string(i) + ".tar qfa/part" + std::to_string(i));
    }
    shell("cd '" + work + "' && cat qfa-gnu0.tar qfa-gnu1.tar qfa-gnu2.tar qfa-gnu3.tar qfa-gnu4.tar > qfa-gnu.tar");
    std::ofstream(done) << "made\n";
}

// A small file from the middle of the middle archive: the first of under
// 8 kB after its middle member.
std::string pickFile() {
    for (long i = 10000; i < 12000; ++i) {
        std::string name = "qfa/part2/d" + std::to_string((i - 8000) / 100 / 20) + "/e" +
                           std::to_string((i - 8000) / 100) + "/f" + std::to_string(i - 8000) + ".dat";
        struct stat st;
        if (stat((work + "/" + name).c_str(), &st) == 0 && st.st_size < 8192) return name;
    }
    std::fprintf(stderr, "no small file in the middle of part 2\n");
    std::exit(1);
}

double timed(const std::vector<std::string>& args, const std::string& cwd, const std::string& prepare,
             const char* what) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (!prepare.empty()) shell(prepare);
        bench::Timed t = run(args, cwd);
        if (t.status != 0) std::fprintf(stderr, "%s exited %d (see %s/stderr.log)\n", what, t.status, work.c_str());
        times.push_back(t.seconds);
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::PrivateHome home;
    bench::readArguments(argc, argv, work, runs);
    std::string tarExe = TAR_EXE;
    shell("mkdir -p '" + work + "/qfa'");
    std::printf("TAR.EXE %s\nwork directory %s, median of %d runs\n", tarExe.c_str(), work.c_str(), runs);
    std::fflush(stdout);
    for (int i = 0; i < kArchives; ++i) bench::makeTree(part(i), 4000, 4000, 103000);
    makeTapes(tarExe);
    struct stat image;
    stat(tape().c_str(), &image);
    std::string name = pickFile();
    std::string out = work + "/qfa-out";
    std::string fresh = "rm -rf '" + out + "' && mkdir -p '" + out + "'";
    std::string host = work + "/" + name;
    shell("cat '" + tape() + "' '" + work + "/qfa-gnu.tar' > /dev/null");  // warm
    std::printf("tape of %.2f GiB, 20,000 files in %d archives; restoring %s\n",
                static_cast<double>(image.st_size) / (1 << 30), kArchives, name.c_str());

    double quick = timed({tarExe, "-x", "-D", directory(), host}, out, fresh, "TAR.EXE -x -D");
    double ours = timed({tarExe, "-x", host}, out, fresh, "TAR.EXE -x");
    std::string pipe = "cd '" + work +
                       "' && cat qfa-gnu0.tar qfa-gnu1.tar qfa-gnu2.tar qfa-gnu3.tar qfa-gnu4.tar | "
                       "tar -b 20 -x -i -f - -C '" +
                       out + "' '" + name + "'";
    double gnu = timed({"sh", "-c", pipe}, work, fresh, "GNU tar -x");
    std::printf(
        "restore one file   TAR.EXE -x -D %8.4f s   GNU tar scan %8.4f s   TAR.EXE -x %8.4f s   "
        "%.0fx faster than the scan, %.0fx than -x\n",
        quick, gnu, ours, gnu / quick, ours / quick);
    std::fflush(stdout);

    std::string again = work + "/qfa-again.dir";
    const std::vector<std::string> listWords = {tarExe, "-t", "-b", "20", "-D", again};
    double anew = timed(listWords, work, "rm -f '" + again + "'", "TAR.EXE -t -D");
    // Up to date, as the creates left it: nothing is written.
    double list = timed(listWords, work, "cp '" + directory() + "' '" + again + "'", "TAR.EXE -t -D");
    shell("cmp -s '" + again + "' '" + directory() +
          "' || echo 'the list changed the directory the creates wrote' >&2");
    double plain = timed({tarExe, "-t", "-b", "20"}, work, "", "TAR.EXE -t");
    double gnuList = timed({"tar", "-b", "20", "-t", "-i", "-f", work + "/qfa-gnu.tar"}, work, "", "GNU tar -t");
    std::printf("list               TAR.EXE -t -D %8.4f s   GNU tar -t   %8.4f s   ratio %.2f   (TAR.EXE -t %.4f s)\n",
                list, gnuList, list / gnuList, plain);
    std::printf(
        "list, no directory TAR.EXE -t -D %8.4f s   GNU tar -t   %8.4f s   ratio %.2f   (the directory written anew)\n",
        anew, gnuList, anew / gnuList);
    shell("rm -rf '" + out + "'");

    double verify = timed({tarExe, "--verify", "-b", "20", "-D", directory()}, work, "", "TAR.EXE --verify");
    double throughFile = timed({"tar", "--no-seek", "-b", "20", "-t", "-i", "-f", work + "/qfa-gnu.tar"}, work, "",
                               "GNU tar -t --no-seek");
    double throughPipe = timed({"sh", "-c", "cat '" + work + "/qfa-gnu.tar' | tar -b 20 -t -i -f - > /dev/null"}, work,
                               "", "GNU tar -t");
    std::printf("verify             TAR.EXE --verify %7.4f s   GNU tar -t --no-seek %7.4f s   ratio %.2f\n", verify,
                throughFile, verify / throughFile);
    std::printf("                                              GNU tar -t from a pipe %7.4f s   ratio %.2f\n",
                throughPipe, verify / throughPipe);
    return 0;
}
