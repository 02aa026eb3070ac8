// Helpers for the kit tests: a temporary directory, tape image bytes built
// by hand, and running a kit program with its output captured.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kit/media/image_reader.h"
#include "kit/media/simh_format.h"
#include "kit/media/tape_medium.h"

extern char** environ;

namespace kittest {

struct TempDir {
    std::string path;
    TempDir() {
        char pattern[] = "/tmp/kovranex-kit-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() {
        std::string command = "rm -rf '" + path + "'";
        if (system(command.c_str()) != 0) {
        }
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

using Bytes = std::vector<uint8_t>;

inline void word(Bytes& out, uint32_t w) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

// A record of n bytes of a recognisable pattern, framed by hand.
inline void record(Bytes& out, uint32_t n, uint8_t seed = 1) {
    word(out, n);
    for (uint32_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(seed + i));
    if (n & 1) out.push_back(0);
    word(out, n);
}

inline void mark(Bytes& out) { word(out, 0); }

// One record into data, read through the caller's-buffer interface.
template <class Medium>
kit::media::TapeResult readInto(Medium& tape, std::vector<uint8_t>& data, size_t capacity = 1 << 20) {
    data.resize(capacity);
    size_t length = 0;
    kit::media::TapeResult r = tape.readRecord(data.data(), capacity, length);
    data.resize(length);
    return r;
}

// The items of an image as text: "R100" for a record of 100 bytes, "B0"
// for a bad one, "M" for a tape mark, "G" for a gap; "!" and the problem
// where it cannot be read on.
inline std::string imageShape(const Bytes& bytes) {
    kit::media::MemoryImageStore store(bytes);
    kit::media::ImageReader reader(store);
    std::string shape;
    for (uint64_t at = 0;;) {
        kit::media::simh::Item item = kit::media::simh::readForward(reader, at);
        std::string part;
        switch (item.kind) {
        case kit::media::simh::ItemKind::Record: part = (item.bad ? "B" : "R") + std::to_string(item.length); break;
        case kit::media::simh::ItemKind::Mark: part = "M"; break;
        case kit::media::simh::ItemKind::Gap: part = "G"; break;
        case kit::media::simh::ItemKind::EndOfMedium: return shape + (shape.empty() ? "" : " ") + "EOM";
        case kit::media::simh::ItemKind::EndOfImage: return shape;
        default: return shape + (shape.empty() ? "" : " ") + "!" + item.problem;
        }
        shape += (shape.empty() ? "" : " ") + part;
        at = item.end;
    }
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ProgramRun {
    int rc = -1;
    std::string out;
    std::string err;
};

inline std::vector<std::string> split(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// A started kit program whose output goes to files in scratch.
struct Started {
    pid_t pid = -1;
    std::string outPath, errPath;
};

// What a started program runs under, when not as this process does.
struct Limits {
    int asUser = -1;                  // a user id to run as (when this process may)
    rlim_t fileSize = RLIM_INFINITY;  // RLIMIT_FSIZE
};

// Starts program with the words of args (split at blanks) and the process
// environment with the tape variables replaced by env.
inline Started startProgram(const std::string& program, const std::string& args,
                            const std::map<std::string, std::string>& env, const std::string& scratch,
                            const Limits& limits = {}) {
    std::vector<std::string> argvText = {"TAPE.EXE"};
    for (const std::string& w : split(args)) argvText.push_back(w);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (name == "TAPE" || name == "XDG_DATA_HOME" || name == "XDG_STATE_HOME" ||
            name.rfind("KOVRANEX_TAPE", 0) == 0 || env.count(name))
            continue;
        envText.push_back(entry);
    }
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (std::string& s : argvText) argv.push_back(s.data());
    for (std::string& s : envText) envp.push_back(s.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    static int serial = 0;
    Started started;
    started.outPath = scratch + "/.out" + std::to_string(++serial);
    started.errPath = scratch + "/.err" + std::to_string(serial);
    if (limits.asUser >= 0 || limits.fileSize != RLIM_INFINITY) {
        started.pid = fork();
        if (started.pid == 0) {
            int out = open(started.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            int err = open(started.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
            struct rlimit size = {limits.fileSize, limits.fileSize};
            if (limits.fileSize != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(126);
            if (limits.asUser >= 0 && (setgid(static_cast<gid_t>(limits.asUser)) != 0 ||
                                       setuid(static_cast<uid_t>(limits.asUser)) != 0))
                _exit(126);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        return started;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, started.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, started.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&started.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) started.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

inline ProgramRun finish(const Started& started) {
    ProgramRun run;
    if (started.pid > 0) {
        int status = 0;
        waitpid(started.pid, &status, 0);
        run.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.out = readFile(started.outPath);
    run.err = readFile(started.errPath);
    unlink(started.outPath.c_str());
    unlink(started.errPath.c_str());
    return run;
}

inline ProgramRun runProgram(const std::string& program, const std::string& args,
                             const std::map<std::string, std::string>& env, const std::string& scratch,
                             const Limits& limits = {}) {
    return finish(startProgram(program, args, env, scratch, limits));
}

// True once process pid holds a descriptor on the file at path (by any
// of its names), polling up to timeoutMs.
inline bool waitUntilOpen(pid_t pid, const std::string& path, int timeoutMs) {
    struct stat wanted;
    if (stat(path.c_str(), &wanted) != 0) return false;
    for (int waited = 0; waited <= timeoutMs; waited += 5) {
        std::string dir = "/proc/" + std::to_string(pid) + "/fd/";
        for (int fd = 0; fd < 64; ++fd) {
            struct stat held;
            if (stat((dir + std::to_string(fd)).c_str(), &held) == 0 && held.st_dev == wanted.st_dev &&
                held.st_ino == wanted.st_ino)
                return true;
        }
        usleep(5000);
    }
    return false;
}

// The small image most tests stand on: tape file 0 holds records of 100,
// 101 and 200 bytes, file 1 records of 50 and 51, file 2 one of 7 bytes.
inline Bytes smallImage() {
    Bytes b;
    record(b, 100);
    record(b, 101);
    record(b, 200);
    mark(b);
    record(b, 50);
    record(b, 51);
    mark(b);
    record(b, 7);
    return b;
}

}  // namespace kittest
