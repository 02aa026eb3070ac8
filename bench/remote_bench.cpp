// Remote tapes through the stand-in remote shell (local pipes to
// /etc/rmt): TAR.EXE create and list of the archiver benchmark's
// small-files tree on a remote image against GNU tar writing to the same
// rmt server, each the median of several runs, as the ratio TAR.EXE / GNU
// tar (goal at most 1.0); and finding one record near the end of a remote
// image of about 400 MiB by its stored position, against reading the tape
// through to it (goal at least 50 times faster).
//
//   remote_bench [WORKDIR] [RUNS] [MIB]   default /tmp/kovranex-bench, 5, 400
//
// The tree is WORKDIR/small, which tar_bench makes (20,000 files of 1,000
// to 9,000 bytes); run it first.  GNU tar's archive is synced after each
// create, as TAR.EXE's remote image is written synchronously.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "remote_tape.h"

extern char** environ;

namespace {

std::string work = "/tmp/kovranex-bench";
int runs = 5;
long mib = 400;
const std::string rsh = RSH_STANDIN;

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// Runs argv in work with output thrown away, TAPE naming the remote image
// and the stand-in as the remote shell; seconds taken, -1 on failure.
double run(const std::vector<std::string>& args) {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("TAPE=", 0) != 0 && entry.rfind("KOVRANEX_RSH=", 0) != 0) envText.push_back(entry);
    }
    envText.push_back("TAPE=localhost:" + work + "/remote.tap");
    envText.push_back("KOVRANEX_RSH=" + rsh);
    envText.push_back("XDG_STATE_HOME=" + work + "/state");
    std::vector<std::string> copy = args;
    std::vector<char*> argv, envp;
    for (std::string& s : copy) argv.push_back(s.data());
    for (std::string& s : envText) envp.push_back(s.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (work + "/stderr.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    double start = now();
    pid_t pid;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    double seconds = now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s exited %d (see %s/stderr.log)\n", args[0].c_str(), WEXITSTATUS(status), work.c_str());
        return -1;
    }
    return seconds;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    std::printf("%-7s 20,000 small files   TAR.EXE %7.3f s   GNU tar %7.3f s   ratio %.2f (goal <= 1.0)\n", what, x,
                y, x / y);
    std::fflush(stdout);
}

void createAndList(const std::string& tarExe) {
    if (access((work + "/small/.made").c_str(), F_OK) != 0) {
        std::fprintf(stderr, "no %s/small: run tar_bench %s first, which makes the tree\n", work.c_str(), work.c_str());
        std::exit(1);
    }
    std::string ours = work + "/remote.tap", gnu = work + "/gnu-remote.tar";
    std::string rmtFlag = "--rsh-command=" + rsh;
    std::string blank = "rm -rf '" + ours + "' '" + ours + ".lock' '" + work + "/state' '" + gnu + "' && touch '" + ours + "'";
    compare("create", {tarExe, "-c", "-b", "20", "small"}, {"tar", rmtFlag, "-b", "20", "-cf", "localhost:" + gnu, "small"},
            blank, "sync '" + gnu + "'");
    compare("list", {tarExe, "-t", "-b", "20"}, {"tar", rmtFlag, "-b", "20", "-tf", "localhost:" + gnu}, "", "");
}

kit::TapeMedium& open(kit::OpenedTape& tape) {
    kit::TapeEnvironment env;
    env.tape = "localhost:" + work + "/big.tap";
    kit::remote::RemoteSettings settings;
    settings.shell = {rsh};
    if (kit::TapeResult r = kit::remote::openRemoteTape(env, settings, work + "/state", kit::TapeAccess::ReadWrite, tape);
        !r.ok()) {
        std::fprintf(stderr, "cannot open the remote image: %s\n", r.detail.c_str());
        std::exit(1);
    }
    return *tape.medium;
}

// A tape of ten tape files of 10,240-byte records; the position of a
// record in the middle of the last one.
kit::TapePosition writeBigImage() {
    shell("rm -f '" + work + "/big.tap' '" + work + "/big.tap.lock' && rm -rf '" + work + "/state'");
    kit::OpenedTape tape;
    kit::TapeMedium& medium = open(tape);
    std::vector<uint8_t> record(10240);
    long records = mib * 1024 * 1024 / 10240, perFile = records / 10;
    kit::TapePosition wanted;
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
    kit::TapePosition wanted = writeBigImage();
    std::vector<uint8_t> record(10240);
    size_t length = 0;
    std::vector<double> quick, through;
    for (int i = 0; i < runs; ++i) {
        double start = now();
        {
            kit::OpenedTape tape;
            kit::TapeMedium& medium = open(tape);
            if (!medium.locate(wanted).ok() || !medium.readRecord(record.data(), record.size(), length).ok()) std::exit(1);
            medium.close();
        }
        quick.push_back(now() - start);
        start = now();
        {
            kit::OpenedTape tape;
            kit::TapeMedium& medium = open(tape);
            medium.rewind();
            long file = 0, block = 0;
            while (file < wanted.file || block <= wanted.block) {
                kit::TapeResult r = medium.readRecord(record.data(), record.size(), length);
                if (r.condition == kit::TapeCondition::TapeMark) {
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
    std::printf("restore one record of a %ld MiB remote image: by its position %.4f s, reading through %.3f s, "
                "%.0f times faster (goal >= 50)\n",
                mib, q, t, t / q);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) work = argv[1];
    if (argc > 2) runs = std::max(1, std::atoi(argv[2]));
    if (argc > 3) mib = std::max(10L, std::atol(argv[3]));
    shell("mkdir -p '" + work + "'");
    std::printf("work directory %s, median of %d runs, remote shell %s\n", work.c_str(), runs, rsh.c_str());
    std::fflush(stdout);
    createAndList(TAR_EXE);
    quickRestore();
    shell("rm -f '" + work + "/remote.tap' '" + work + "/gnu-remote.tar' '" + work + "/big.tap' '" + work +
          "/big.tap.lock' '" + work + "/remote.tap.lock'");
    return 0;
}
