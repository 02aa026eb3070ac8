// Remote tapes through the stand-in remote shell (local pipes to
// /etc/rmt): TAR.EXE create and list of the archiver benchmark's
// small-files tree on a remote image against GNU tar writing to the same
// rmt server, each the median of several runs, as the ratio TAR.EXE / GNU
// tar (goal at most 1.0); finding one record near the end of a remote
// image of about 400 MiB by its stored position, against reading the tape
// through to it; and TAR.EXE's quick restore (-x -D) of one file near the
// end of a remote image of about 400 MiB written with -D, against -x
// reading the tape through (both goals at least 50 times faster).
//
//   remote_bench [WORKDIR] [RUNS] [MIB]   default /tmp/kovranex-bench, 5, 400
//
// The tree is WORKDIR/small, which tar_bench makes (20,000 files of 1,000
// to 9,000 bytes); run it first.  The quick restore's tree,
// WORKDIR/remote-qfa-N (N files to an archive), is made the first time and
// kept.  GNU tar's archive
// is synced after each create, as TAR.EXE's remote image is written
// synchronously.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "kit/remote/remote_tape.h"
#include "tests/support/private_home.h"

namespace {

using bench::dropFromCache;
using bench::median;
using bench::now;
using bench::shell;

std::string work = "/tmp/kovranex-bench";
int runs = 5;
long mib = 400;
const std::string rsh = RSH_STANDIN;

std::string remoteTape(const std::string& image) { return "localhost:" + work + "/" + image; }

// Runs args in cwd with output thrown away, TAPE naming the tape and the
// stand-in as the remote shell; the seconds taken.  A failed run ends the
// benchmark: its time means nothing.
double run(const std::vector<std::string>& args, const std::string& tape = remoteTape("remote.tap"),
           const std::string& cwd = "") {
    testsupport::Environment env = bench::kitEnvironment(work, tape);
    env.set("KOVRANEX_RSH", rsh);
    bench::Timed t = bench::run(args, cwd.empty() ? work : cwd, env, work + "/stderr.log");
    if (t.status != 0) {
        std::fprintf(stderr, "%s exited %d (see %s/stderr.log)\n", args[0].c_str(), t.status, work.c_str());
        std::exit(1);
    }
    return t.seconds;
}

void compare(const char* what, const std::vector<std::string>& ours, const std::vector<std::string>& gnu,
             const std::string& prepare, const std::string& afterGnu) {
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        if (!prepare.empty()) shell(prepare);
        a.push_back(run(ours));
        double start = now();
        run(gnu);
        if (!afterGnu.empty()) shell(afterGnu);
        b.push_back(now() - start);
    }
    double x = median(a), y = median(b);
    std::printf("%-7s 20,000 small files   TAR.EXE %7.3f s   GNU tar %7.3f s   ratio %.2f (goal <= 1.0)\n", what, x, y,
                x / y);
    std::fflush(stdout);
}

void createAndList(const std::string& tarExe) {
    if (access((work + "/small/.made").c_str(), F_OK) != 0) {
        std::fprintf(stderr, "no %s/small: run tar_bench %s first, which makes the tree\n", work.c_str(), work.c_str());
        std::exit(1);
    }
    std::string ours = work + "/remote.tap", gnu = work + "/gnu-remote.tar";
    std::string rmtFlag = "--rsh-command=" + rsh;
    std::string blank =
        "rm -rf '" + ours + "' '" + ours + ".lock' '" + work + "/state' '" + gnu + "' && touch '" + ours + "'";
    compare("create", {tarExe, "-c", "-b", "20", "small"},
            {"tar", rmtFlag, "-b", "20", "-cf", "localhost:" + gnu, "small"}, blank, "sync '" + gnu + "'");
    compare("list", {tarExe, "-t", "-b", "20"}, {"tar", rmtFlag, "-b", "20", "-tf", "localhost:" + gnu}, "", "");
}

kit::media::TapeMedium& open(kit::media::OpenedTape& tape) {
    kit::media::TapeEnvironment env;
    env.tape = "localhost:" + work + "/big.tap";
    kit::remote::RemoteSettings settings;
    settings.shell = {rsh};
    if (kit::media::TapeResult r =
            kit::remote::openRemoteTape(env, settings, work + "/state", kit::media::TapeAccess::ReadWrite, tape);
        !r.ok()) {
        std::fprintf(stderr, "cannot open the remote image: %s\n", r.detail.c_str());
        std::exit(1);
    }
    return *tape.medium;
}

// A tape of ten tape files of 10,240-byte records; the position of a
// record in the middle of the last one.
kit::media::TapePosition writeBigImage() {
    shell("rm -f '" + work + "/big.tap' '" + work + "/big.tap.lock' && rm -rf '" + work + "/state'");
    kit::media::OpenedTape tape;
    kit::media::TapeMedium& medium = open(tape);
    std::vector<uint8_t> record(10240);
    long records = mib * 1024 * 1024 / 10240, perFile = records / 10;
    kit::media::TapePosition wanted;
    for (long i = 0; i < records; ++i) {
        for (size_t k = 0; k < record.size(); k += 8) record[k] = static_cast<uint8_t>(i + k);
        if (i == records - perFile / 2 && !medium.tell(wanted).ok()) std::exit(1);
        if (!medium.writeRecord(record.data(), record.size()).ok()) std::exit(1);
        if ((i + 1) % perFile == 0 && !medium.writeMark().ok()) std::exit(1);
    }
    if (!medium.close().ok()) std::exit(1);
    return wanted;
}

void quickRestore() {
    kit::media::TapePosition wanted = writeBigImage();
    std::vector<uint8_t> record(10240);
    size_t length = 0;
    std::vector<double> quick, through;
    for (int i = 0; i < runs; ++i) {
        double start = now();
        {
            kit::media::OpenedTape tape;
            kit::media::TapeMedium& medium = open(tape);
            if (!medium.locate(wanted).ok() || !medium.readRecord(record.data(), record.size(), length).ok())
                std::exit(1);
            medium.close();
        }
        quick.push_back(now() - start);
        start = now();
        {
            kit::media::OpenedTape tape;
            kit::media::TapeMedium& medium = open(tape);
            medium.rewind();
            long file = 0, block = 0;
            while (file < wanted.file || block <= wanted.block) {
                kit::media::TapeResult r = medium.readRecord(record.data(), record.size(), length);
                if (r.condition == kit::media::TapeCondition::TapeMark) {
                    ++file;
                    block = 0;
                } else if (r.ok()) {
                    ++block;
                } else {
                    std::exit(1);
                }
            }
            medium.close();
        }
        through.push_back(now() - start);
    }
    double q = median(quick), t = median(through);
    std::printf(
        "restore one record of a %ld MiB remote image: by its position %.4f s, reading through %.3f s, "
        "%.0f times faster (goal >= 50)\n",
        mib, q, t, t / q);
}

// TAR.EXE's own quick restore: a remote image of about MIB MiB holding
// kArchives archives of files of 4 to 164 kB, each written by TAR.EXE -c
// -D through the stand-in; then one file of the last archive restored by
// "-x -D" (the directory names its tape file and record) against "-x"
// alone, which reads every archive on the tape, since the latest copy of
// a name may lie in any, and against GNU tar extracting it from its own
// archives of the same parts, one after the other in one file on the
// host, read through the rmt server (-i reads past each archive's end, as
// it must for every archive on a tape).  Each run is a new TAR.EXE and so a new session,
// into an empty directory, and the file restored is compared with its
// original; warm, and with the image dropped from the page cache.
const int kArchives = 5;

// The tree of perPart files to an archive, one for each size asked for.
std::string qfaPart(long perPart, int i) {
    return work + "/remote-qfa-" + std::to_string(perPart) + "/part" + std::to_string(i);
}

void tarQuickRestore(const std::string& tarExe) {
    const long perPart = mib * 1024 * 1024 / 84000 / kArchives;
    for (int i = 0; i < kArchives; ++i) bench::makeTree(qfaPart(perPart, i), perPart, 4000, 164000);
    const std::string image = "remote-qfa.tap", directory = work + "/remote-qfa.dir";
    shell("rm -f '" + work + "/" + image + "' '" + work + "/" + image + ".lock' '" + directory + "' && touch '" + work +
          "/" + image + "'");
    double written = 0;
    for (int i = 0; i < kArchives; ++i)
        written += run({tarExe, "-c", "-b", "20", "-D", directory, qfaPart(perPart, i)}, remoteTape(image));
    struct stat st;
    if (stat((work + "/" + image).c_str(), &st) != 0) std::exit(1);
    double size = static_cast<double>(st.st_size) / (1 << 20);
    std::printf("TAR.EXE -c -D of %ld files in %d archives to a remote image of %.0f MiB: %.1f s (%.0f MiB/s)\n",
                perPart * kArchives, kArchives, size, written, size / written);
    std::fflush(stdout);

    // Nine tenths into the last archive's files, as bench::makeTree names them.
    long n = perPart * 9 / 10;
    std::string name = qfaPart(perPart, kArchives - 1) + "/d" + std::to_string(n / 100 / 20) + "/e" +
                       std::to_string(n / 100) + "/f" + std::to_string(n) + ".dat";
    std::string out = work + "/remote-qfa-out";
    // cold: the image dropped from the host's page cache before each run,
    // as a tape host's disk is when a restore is asked for days later.
    auto restore = [&](const std::vector<std::string>& args, const std::string& tape, bool cold,
                       const std::string& read = "") {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            shell("rm -rf '" + out + "' && mkdir -p '" + out + "'");
            if (cold) dropFromCache(read.empty() ? work + "/" + image : read);
            times.push_back(run(args, tape, out));
            shell("cmp -s '" + out + name + "' '" + name + "'");
        }
        return median(times);
    };
    const std::string gnu = work + "/remote-qfa-gnu.tar";
    shell("rm -f '" + gnu + "'");
    for (int i = 0; i < kArchives; ++i)
        shell("tar -b 20 -C / -cf - '" + qfaPart(perPart, i).substr(1) + "' >> '" + gnu + "'");
    const std::vector<std::string> quickArgs = {tarExe, "-x", "-D", directory, name},
                                   throughArgs = {tarExe, "-x", name},
                                   gnuArgs = {"tar", "--rsh-command=" + rsh, "-b", "20", "-x",          "-i",
                                              "-f",  "localhost:" + gnu,     "-C", out,  name.substr(1)};
    for (bool cold : {false, true}) {
        double quick = restore(quickArgs, remoteTape(image), cold);
        double through = restore(throughArgs, remoteTape(image), cold);
        double scan = restore(gnuArgs, remoteTape(image), cold, gnu);
        std::printf(
            "restore one file of the %.0f MiB remote image, %s: TAR.EXE -x -D %.4f s, TAR.EXE -x %.3f s, "
            "%.0f times faster (goal >= 50); GNU tar over rmt %.3f s, %.0f times faster (goal >= 50)\n",
            size, cold ? "cold" : "warm", quick, through, through / quick, scan, scan / quick);
        std::fflush(stdout);
    }
    // What of the quick restore is the remote tape's: the same image as a
    // local tape (its index made once, untimed), and the start of TAR.EXE.
    const std::string local = work + "/" + image;
    shell("rm -rf '" + out + "' && mkdir -p '" + out + "'");
    run(quickArgs, local, out);
    double quick = restore(quickArgs, local, false);
    double through = restore(throughArgs, local, false);
    double start = median([&] {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) times.push_back(run({tarExe, "+version"}, local));
        return times;
    }());
    std::printf(
        "the same image as a local tape, warm: TAR.EXE -x -D %.4f s, TAR.EXE -x %.3f s; "
        "TAR.EXE +version %.4f s\n",
        quick, through, start);
    std::fflush(stdout);
    shell("rm -rf '" + out + "' '" + local + "' '" + local + ".lock' '" + local + ".state' '" + local + ".index' '" +
          directory + "' '" + gnu + "'");
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::PrivateHome home;
    bench::readArguments(argc, argv, work, runs);
    if (argc > 3) mib = std::max(10L, std::atol(argv[3]));
    shell("mkdir -p '" + work + "'");
    std::printf("work directory %s, median of %d runs, remote shell %s\n", work.c_str(), runs, rsh.c_str());
    std::fflush(stdout);
    createAndList(TAR_EXE);
    quickRestore();
    tarQuickRestore(TAR_EXE);
    shell("rm -f '" + work + "/remote.tap' '" + work + "/gnu-remote.tar' '" + work + "/big.tap' '" + work +
          "/big.tap.lock' '" + work + "/remote.tap.lock'");
    return 0;
}
