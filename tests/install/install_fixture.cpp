// The temporary directory, the program runner and the install step of the
// install tests.
#include "install_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
    char pattern[] = "/tmp/kvx-install-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path = fs::canonical(pattern).string();
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

std::string Ran::report() const {
    return "exit status " + std::to_string(status) + "\nstdout:\n" + out + "\nstderr:\n" + err;
}

Ran run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, const std::string& cwd) {
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<std::string> words = argv;
        std::vector<char*> args;
        for (auto& w : words) args.push_back(w.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    Ran ran;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* into[2] = {&ran.out, &ran.err};
    int live = 2;
    while (live > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char bytes[4096];
            ssize_t n = read(fds[i].fd, bytes, sizeof bytes);
            if (n > 0) {
                into[i]->append(bytes, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --live;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

Ran install(const std::string& prefix, const std::string& destdir) {
    std::map<std::string, std::string> env;
    if (!destdir.empty()) env["DESTDIR"] = destdir;
    return run({CMAKE_PROGRAM, "--install", BUILD_DIR, "--prefix", prefix}, env);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

bool isExecutableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0111;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> sourceManPages() {
    std::vector<std::string> pages;
    for (const auto& entry : fs::directory_iterator(std::string(SOURCE_DIR) + "/docs"))
        if (entry.path().extension() == ".1") pages.push_back(entry.path().filename().string());
    std::sort(pages.begin(), pages.end());
    return pages;
}

std::vector<std::string> installedPrograms() {
    return {"bin/kovranex", "bin/kovranex-run", "lib/kovranex/kit/TAR.EXE", "lib/kovranex/kit/TAPE.EXE"};
}

std::vector<std::string> installedFiles() {
    std::vector<std::string> files = installedPrograms();
    files.push_back("share/doc/kovranex/README.md");
    files.push_back("share/doc/kovranex/copyright");
    files.push_back("share/doc/kovranex/changelog.gz");
    for (const std::string& page : sourceManPages()) files.push_back("share/man/man1/" + page + ".gz");
    return files;
}
