// Test helpers around record_argv: a temporary kit directory holding it as
// TAR.EXE and TAPE.EXE, and the reading of what it recorded.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace recording {

// One run of a recording program: its working directory and its argv.
struct Invocation {
    std::string cwd;
    std::vector<std::string> argv;
    bool operator==(const Invocation&) const = default;
};

// Copies the record_argv program into dir as TAR.EXE and TAPE.EXE.
inline void makeKit(const std::filesystem::path& dir, const std::filesystem::path& recordArgv) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    for (const char* name : {"TAR.EXE", "TAPE.EXE"})
        fs::copy_file(recordArgv, dir / name, fs::copy_options::overwrite_existing);
}

inline std::string unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        char c = field[++i];
        out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    }
    return out;
}

// The runs recorded in the log file, in order; none when it is missing.
inline std::vector<Invocation> readLog(const std::filesystem::path& log) {
    std::vector<Invocation> runs;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        while (true) {
            size_t tab = line.find('\t', start);
            fields.push_back(unescape(line.substr(start, tab - start)));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        Invocation run;
        run.cwd = fields[0];
        run.argv.assign(fields.begin() + 1, fields.end());
        runs.push_back(std::move(run));
    }
    return runs;
}

}  // namespace recording
