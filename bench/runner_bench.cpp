// What kovranex-run costs over starting the same programs in a plain
// posix_spawn loop: a script of N kit lines (a TAPE.EXE that is /bin/true)
// is run by kovranex-run, then the same N programs are spawned and waited
// for one after the other.  Prints the wall time of each and their ratio.
//
//     runner_bench [--runner PATH] [LINES...]     default: 10000 50000
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/environment.h"
#include "tests/support/private_home.h"
#include "tests/support/program.h"

namespace fs = std::filesystem;

namespace {

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// words with env, standard output to out (this process's own when empty).
testsupport::Command command(const std::vector<std::string>& words, const testsupport::Environment& env,
                             const std::string& out) {
    testsupport::Command c;
    c.program = words.at(0);
    c.args.assign(words.begin() + 1, words.end());
    c.env = env;
    c.in = c.err = testsupport::Stream::inherited();
    c.out = out.empty() ? testsupport::Stream::inherited() : testsupport::Stream::writeTo(out);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::PrivateHome home;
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
    const testsupport::Environment env = {{"KOVRANEX_DRIVES", (dir / "drives").string()}};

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
        int code = testsupport::run(command({runner, script.string()}, env, "/dev/null")).status();
        double run = seconds(start);
        if (code != 0) {
            std::fprintf(stderr, "runner_bench: %s ended with %d\n", runner.c_str(), code);
            status = 1;
            break;
        }
        const testsupport::Command tell = command({(dir / "kit" / "TAPE.EXE").string(), "TELL"}, env, "");
        start = std::chrono::steady_clock::now();
        for (long i = 0; i < n; ++i) testsupport::run(tell);
        double loop = seconds(start);
        std::printf("%8ld %12.2f %12.2f %7.2f\n", n, run, loop, run / loop);
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    return status;
}
