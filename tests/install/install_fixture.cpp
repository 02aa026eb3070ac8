// The temporary directory, the program runner and the install step of the
// install tests.
#include "tests/install/install_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/program.h"

namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp writes the generated name over the X characters, so the pattern has to be a writable
    // array and not a string literal.
    char pattern[] = "/tmp/kvx-install-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path = fs::canonical(pattern).string();
}

TempDir::~TempDir() {
    // The error_code overload keeps remove_all from throwing a filesystem error out of the
    // destructor; a directory that cannot be removed is left behind.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

std::string Ran::report() const {
    return "exit status " + std::to_string(status) + "\nstdout:\n" + out + "\nstderr:\n" + err;
}

Ran run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, const std::string& cwd) {
    testsupport::Command command;
    // at() throws on an empty argv, before argv.begin() + 1 could pass the end.
    command.program = argv.at(0);
    command.args.assign(argv.begin() + 1, argv.end());
    command.cwd = cwd;
    command.env = env;
    testsupport::Finished done = testsupport::run(command);
    // A program that never started throws here; one that ran and failed is returned with its
    // status for the test to judge.
    if (!done.started) throw std::runtime_error(done.failure);
    return {done.exitCode(), done.out, done.err};
}

Ran install(const std::string& prefix, const std::string& destdir) {
    std::map<std::string, std::string> env;
    if (!destdir.empty()) env["DESTDIR"] = destdir;
    return run({CMAKE_PROGRAM, "--install", BUILD_DIR, "--prefix", prefix}, env);
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened reads as the empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

bool isExecutableFile(const std::string& path) {
    struct stat st;
    // All three execute bits must be set: mode 0755 passes, 0744 does not.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0111;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b", and an empty text
    // gives no lines.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> sourceManPages() {
    std::vector<std::string> pages;
    for (const auto& entry : fs::directory_iterator(std::string(SOURCE_DIR) + "/docs"))
        if (entry.path().extension() == ".1") pages.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so sorting makes the result the same on every run.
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
    // Pages are expected compressed, "kovranex.1" as "share/man/man1/kovranex.1.gz"; a page added
    // to docs is expected here without a change to this list.
    for (const std::string& page : sourceManPages()) files.push_back("share/man/man1/" + page + ".gz");
    return files;
}
