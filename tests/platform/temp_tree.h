// A temporary directory tree for the platform tests, removed at the end.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// Gives a test its own new directory under /tmp, with helpers that fill it and return host paths.
// The object owns that directory: its destructor removes it with everything inside. Parents of a
// nested file must be made with dir first, since file creates none.
struct TempTree {
    std::string root;
    TempTree() {
        char pattern[] = "/tmp/kovranex-platform-XXXXXX";
        root = mkdtemp(pattern);
    }
    ~TempTree() {
        std::string command = "rm -rf '" + root + "'";
        if (system(command.c_str()) != 0) {
        }
    }
    std::string dir(const std::string& relative) const {
        std::string path = root + "/" + relative;
        std::string command = "mkdir -p '" + path + "'";
        if (system(command.c_str()) != 0) {
        }
        return path;
    }
    std::string file(const std::string& relative, const std::string& content, mode_t mode = 0644) const {
        std::string path = root + "/" + relative;
        std::ofstream(path, std::ios::binary) << content;
        // The mode is set after creation so that the umask cannot take bits away from it.
        chmod(path.c_str(), mode);
        return path;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};
