// Starting a program for a test or a benchmark: its words, its working
// directory, its standard streams and an environment the caller built (see
// environment.h); and waiting for its end, with what it wrote.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/environment.h"
#include "tests/support/unique_fd.h"

namespace testsupport {

// Where one of a started program's standard streams leads.  Files are
// opened by this process, relative to its own working directory.
struct Stream {
    enum class Kind { Inherited, Null, Captured, File };
    Kind kind = Kind::Null;
    std::string path;  // File
    int flags = 0;     // File: how it is opened

    static Stream inherited() { return of(Kind::Inherited); }  // this process's own
    static Stream null() { return of(Kind::Null); }            // /dev/null
    static Stream captured() { return of(Kind::Captured); }    // kept, and given back when it ends
    static Stream readFrom(const std::string& path);
    static Stream writeTo(const std::string& path);  // created, or emptied
    static Stream appendTo(const std::string& path);

private:
    static Stream of(Kind kind) {
        Stream s;
        s.kind = kind;
        return s;
    }
};

struct Command {
    std::string program;            // a path, or a name looked up on env's PATH
    std::vector<std::string> args;  // the words after argv[0]
    std::string argv0;              // argv[0]; empty: program
    std::string cwd;                // empty: this process's
    Environment env;                // all the program gets
    Stream in = Stream::null();
    Stream out = Stream::captured();
    Stream err = Stream::captured();

    // What posix_spawn cannot do; any of these starts the program by fork
    // and exec instead.
    int terminal = -1;                     // a terminal: the program's controlling one, and its three streams
    rlim_t fileSizeLimit = RLIM_INFINITY;  // RLIMIT_FSIZE
    int asUser = -1;                       // a user id (and the same group id) to run as
};

struct Finished {
    bool started = false;
    std::string failure;   // why it did not start
    int waitStatus = 0;    // as waitpid gave it
    std::string out, err;  // what it wrote to captured streams

    bool exited() const;
    int exitCode() const;  // -1 unless it exited
    // The exit code, or 128 + the signal that ended it, as a shell says it;
    // -1 when it did not start.
    int status() const;
};

// A started program.  One still running when this goes is killed and
// waited for.
class Process {
public:
    Process() = default;
    explicit Process(const Command& command);
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;

    bool started() const { return pid_ > 0; }
    const std::string& failure() const { return failure_; }
    pid_t pid() const { return pid_; }
    // True once it has ended, without waiting.
    bool ended();
    // Waits for its end.
    Finished wait();

private:
    void stop();

    pid_t pid_ = -1;
    bool reaped_ = false;
    int waitStatus_ = 0;
    UniqueFd out_, err_;
    std::string failure_;
};

// Starts the command and waits for its end.
Finished run(const Command& command);

}  // namespace testsupport
