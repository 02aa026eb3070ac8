// What the install tests share: a temporary directory, running a program
// with its output captured, and installing this build into a prefix.
#pragma once

#include <map>
#include <string>
#include <vector>

struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;  // canonical, so it compares with what programs print
};

struct Ran {
    int status = -1;  // the exit code, or -1 when the program did not exit
    std::string out, err;
    std::string report() const;  // for a failure message
};

// Runs argv (argv[0] looked up on PATH) with standard input from /dev/null,
// with the variables of env and nothing of the kit's from the test's
// environment.
Ran run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
        const std::string& cwd = "");

// cmake --install of this build into prefix, under destdir when not empty.
Ran install(const std::string& prefix, const std::string& destdir = "");

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool isExecutableFile(const std::string& path);
std::vector<std::string> lines(const std::string& text);

// The man pages of the source tree, by file name ("kovranex.1", ...).
std::vector<std::string> sourceManPages();

// What every installation holds, relative to its prefix.
std::vector<std::string> installedPrograms();
std::vector<std::string> installedFiles();
