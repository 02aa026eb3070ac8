// What kovranex-run costs over starting the same programs in a plain
// posix_spawn loop: a script of N kit lines (a TAPE.EXE that is /bin/true)
// is run by kovranex-run, then the same N programs are spawned and waited
// for one after the other.  Prints the wall time of each and their ratio.
//
//     runner_bench [--runner PATH] [LINES...]     default: 10000 50000
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Spawns argv with env and waits; the exit status, or -1 when it did not start.
int spawnAndWait(const std::vector<std::string>& words, char** env, const char* out) {
    std::vector<char*> argv;
    for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int e = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    if (e != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path self = fs::canonical("/proc/self/exe");
    std::string runner = (self.parent_path() / "kovranex-run").string();
    std::vector<long> counts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runner") == 0 && i + 1 < argc)
            runner = argv[++i];
        else
            counts.push_back(std::atol(argv[i]));
    }
    if (counts.empty()) counts = {10000, 50000};

    char pattern[] = "/tmp/kovranex-runner-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    fs::path dir = pattern;
    fs::create_directories(dir / "kit");
    fs::copy_file("/bin/true", dir / "kit" / "TAPE.EXE");
    std::ofstream(dir / "drives") << "K: " << (dir / "kit").string() << "\n";
    std::string drives = "KOVRANEX_DRIVES=" + (dir / "drives").string();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "KOVRANEX_DRIVES=", 16) != 0) env.push_back(*e);
    env.push_back(drives.data());
    env.push_back(nullptr);

    std::printf("%8s %12s %12s %7s\n", "lines", "runner s", "loop s", "ratio");
    int status = 0;
    for (long n : counts) {
        fs::path script = dir / "bench.cmd";
        {
            std::ofstream out(script, std::ios::binary);
            out << "ECHO OFF\r\n";
            for (long i = 0; i < n; ++i) out << "K:\\TAPE.EXE TELL\r\n";
        }
        auto start = std::chrono::steady_clock::now();
        int code = spawnAndWait({runner, script.string()}, env.data(), "/dev/null");
        double run = seconds(start);
        if (code != 0) {
            std::fprintf(stderr, "runner_bench: %s ended with %d\n", runner.c_str(), code);
            status = 1;
            break;
        }
        const std::vector<std::string> tell{(dir / "kit" / "TAPE.EXE").string(), "TELL"};
        start = std::chrono::steady_clock::now();
        for (long i = 0; i < n; ++i) spawnAndWait(tell, env.data(), nullptr);
        double loop = seconds(start);
        std::printf("%8ld %12.2f %12.2f %7.2f\n", n, run, loop, run / loop);
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    return status;
}
