// Starting a program with posix_spawn, or with fork and exec for a
// controlling terminal, a resource limit or another user; waiting for it
// and reading back what it wrote.
#include "tests/support/program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utmp.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {

// Turns a Command into a running child and, through Process, into a Finished. The Process
// constructor resolves the program, opens the streams, builds argv and envp, then takes
// posix_spawn, or fork when a terminal, a size limit or a user is asked for. Captured output goes
// to memory files that wait() reads back after the child has ended. pid_ and reaped_ carry the
// state: pid_ is positive only after a successful start, and reaped_ is set once waitpid has
// collected the child, after which the pid must not be signalled or waited for again.
Stream file(const std::string& path, int flags) {
    Stream s;
    s.kind = Stream::Kind::File;
    s.path = path;
    s.flags = flags;
    return s;
}

}  // namespace

Stream Stream::readFrom(const std::string& path) { return file(path, O_RDONLY); }
Stream Stream::writeTo(const std::string& path) { return file(path, O_WRONLY | O_CREAT | O_TRUNC); }
Stream Stream::appendTo(const std::string& path) { return file(path, O_WRONLY | O_CREAT | O_APPEND); }

// started has to be tested first: the default waitStatus of 0 would otherwise read as a normal
// exit with code 0.
bool Finished::exited() const { return started && WIFEXITED(waitStatus); }

int Finished::exitCode() const { return exited() ? WEXITSTATUS(waitStatus) : -1; }

// A program ended by SIGTERM, signal 15, gives 128 + 15 = 143.
int Finished::status() const {
    if (!started) return -1;
    return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
}

namespace {

std::string failed(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// The path of program: as it is when it holds a slash, else the first
// executable file of that name on PATH.
bool resolve(const std::string& program, const Environment& env, std::string& path, std::string& why) {
    if (program.find('/') != std::string::npos) {
        path = program;
        return true;
    }
    const std::string* dirs = env.find("PATH");
    // The <= lets an empty last entry count, as it does in a shell. With "/usr/bin:" (9
    // characters) the first pass ends at 8 and sets at to 9; the second finds an empty dir and
    // tries "./" plus the name; then at is 10 and the loop ends. Without a PATH the loop does not
    // run.
    for (size_t at = 0; dirs && at <= dirs->size();) {
        size_t end = dirs->find(':', at);
        if (end == std::string::npos) end = dirs->size();
        std::string dir = dirs->substr(at, end - at);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        struct stat st;
        // The regular file test matters because a directory with search permission also passes
        // X_OK.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            path = candidate;
            return true;
        }
        at = end + 1;
    }
    why = program + " is not on PATH";
    return false;
}

// The descriptor a stream of the child is made from, -1 for this
// process's own; opened descriptors are kept in owned, captures in
// capture.
bool streamSource(const Stream& stream, UniqueFd& owned, UniqueFd& capture, int& source, std::string& why) {
    switch (stream.kind) {
    case Stream::Kind::Inherited: source = -1; return true;
    // O_CLOEXEC keeps this descriptor itself out of the program, which gets the duplicate made on
    // 0, 1 or 2; a duplicate does not inherit the flag.
    case Stream::Kind::Null: owned = UniqueFd(::open("/dev/null", O_RDWR | O_CLOEXEC)); break;
    case Stream::Kind::File: owned = UniqueFd(::open(stream.path.c_str(), stream.flags | O_CLOEXEC, 0644)); break;
    case Stream::Kind::Captured:
        // A memory file rather than a pipe: the child can write more than a pipe holds without
        // blocking, so nobody has to read while it runs.
        capture = UniqueFd(memfd_create("captured", MFD_CLOEXEC));
        if (!capture) {
            why = failed("cannot make a file for the output", errno);
            return false;
        }
        source = capture.get();
        return true;
    }
    if (!owned) {
        why = failed("cannot open " + (stream.kind == Stream::Kind::Null ? std::string("/dev/null") : stream.path),
                     errno);
        return false;
    }
    source = owned.get();
    return true;
}

std::string readAll(int fd) {
    std::string text;
    // The child's duplicate shares this file offset, which stands after the last byte written, so
    // reading must start with a rewind. A stream that was not captured has no descriptor and gives
    // an empty string.
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) return text;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
}

// The pointers lead into words itself, so words must outlive the result and stay unchanged until
// the program has started. The closing null is what ends argv and envp for exec.
std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> p;
    for (std::string& w : words) p.push_back(w.data());
    p.push_back(nullptr);
    return p;
}

// posix_spawn's file actions and attributes, released however the start
// ends.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The streams from sources (-1: this process's own), the working
    // directory, no signal blocked and every one at its default.
    int prepare(const int (&sources)[3], const std::string& cwd) {
        for (int i = 0; i < 3; ++i)
            if (sources[i] >= 0)
                if (int e = posix_spawn_file_actions_adddup2(&actions_, sources[i], i)) return e;
        if (!cwd.empty())
            if (int e = posix_spawn_file_actions_addchdir_np(&actions_, cwd.c_str())) return e;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        // The dispositions of SIGKILL and SIGSTOP cannot be changed, so they are left out of the
        // set.
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        if (int e = posix_spawnattr_setsigmask(&attributes_, &none)) return e;
        if (int e = posix_spawnattr_setsigdefault(&attributes_, &all)) return e;
        // Without these flags posix_spawn ignores the mask and the default set stored above.
        return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// The steps of a start by fork and exec, named when one fails.
enum Step : int { Streams, Terminal, Limit, User, Directory, Exec };

const char* stepName(int step) {
    switch (step) {
    case Streams: return "cannot set up the standard streams";
    case Terminal: return "cannot make the terminal the controlling one";
    case Limit: return "cannot set the file size limit";
    case User: return "cannot change the user";
    case Directory: return "cannot change to the working directory";
    default: return "cannot run the program";
    }
}

// In the child of fork, where only async-signal-safe calls are made: the
// failed step and errno go to report.
[[noreturn]] void childFails(int report, int step) {
    // errno is taken before any other call can change it. The two ints are what the constructor
    // reads from the other end of the pipe.
    int failure[2] = {step, errno};
    if (write(report, failure, sizeof failure) < 0) {
    }
    // _exit, not exit: the child holds copies of the parent's stdio buffers and static objects,
    // which must not be flushed or destroyed here.
    _exit(127);
}

[[noreturn]] void forkedChild(const Command& command, const int (&sources)[3], const std::string& path,
                              char* const* argv, char* const* envp, int report) {
    // login_tty starts a new session, makes the terminal its controlling one and puts it on
    // descriptors 0, 1 and 2, so sources is not used on this branch.
    if (command.terminal >= 0) {
        if (login_tty(command.terminal) != 0) childFails(report, Terminal);
    } else {
        for (int i = 0; i < 3; ++i)
            if (sources[i] >= 0 && dup2(sources[i], i) < 0) childFails(report, Streams);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    // Results are ignored, since the C library refuses some signal numbers in this range for its
    // own use.
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP) sigaction(s, &byDefault, nullptr);
    if (command.fileSizeLimit != RLIM_INFINITY) {
        struct rlimit size = {command.fileSizeLimit, command.fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &size) != 0) childFails(report, Limit);
    }
    // The group goes first: once setuid has given up root, setgid would no longer be permitted.
    // The size limit is set earlier still, while any privilege to raise it remains.
    if (command.asUser >= 0 &&
        (setgid(static_cast<gid_t>(command.asUser)) != 0 || setuid(static_cast<uid_t>(command.asUser)) != 0))
        childFails(report, User);
    if (!command.cwd.empty() && chdir(command.cwd.c_str()) != 0) childFails(report, Directory);
    // execve returns only when it fails, so the line after it is reached only then.
    execve(path.c_str(), argv, envp);
    childFails(report, Exec);
}

}  // namespace

// On any failure pid_ stays or goes back to -1 and failure_ says why; nothing is thrown for a
// program that cannot be started.
Process::Process(const Command& command) {
    std::string path;
    if (!resolve(command.program, command.env, path, failure_)) return;
    UniqueFd owned[3];
    int sources[3] = {-1, -1, -1};
    if (command.terminal < 0) {
        const Stream* streams[3] = {&command.in, &command.out, &command.err};
        UniqueFd unused;
        for (int i = 0; i < 3; ++i)
            if (!streamSource(*streams[i], owned[i], i == 1 ? out_ : i == 2 ? err_ : unused, sources[i], failure_))
                return;
    }
    std::vector<std::string> words = {command.argv0.empty() ? command.program : command.argv0};
    words.insert(words.end(), command.args.begin(), command.args.end());
    // The words and entries are built before any fork, because the child may not allocate memory
    // safely there.
    std::vector<std::string> entries = command.env.entries();
    std::vector<char*> argv = pointers(words), envp = pointers(entries);
    const std::string what = "cannot start " + command.program;

    if (command.terminal < 0 && command.fileSizeLimit == RLIM_INFINITY && command.asUser < 0) {
        SpawnSetup setup;
        if (int e = setup.prepare(sources, command.cwd)) {
            failure_ = failed(what, e);
            return;
        }
        pid_t pid = -1;
        if (int e = posix_spawn(&pid, path.c_str(), setup.actions(), setup.attributes(), argv.data(), envp.data())) {
            failure_ = failed(what, e);
            return;
        }
        pid_ = pid;
        return;
    }

    int report[2];
    // O_CLOEXEC makes the pipe tell success from failure: a successful exec closes the child's
    // writing end and the parent reads 0 bytes, while a failed step sends the two ints.
    if (pipe2(report, O_CLOEXEC) != 0) {
        failure_ = failed(what, errno);
        return;
    }
    UniqueFd reading(report[0]), writing(report[1]);
    pid_t pid = fork();
    if (pid == 0) forkedChild(command, sources, path, argv.data(), envp.data(), writing.get());
    if (pid < 0) {
        failure_ = failed(what, errno);
        return;
    }
    // The parent's own writing end must be closed, or the read below would never see the end of
    // the pipe and would hang after a successful exec.
    writing.reset();
    int failure[2];
    ssize_t n;
    while ((n = read(reading.get(), failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    pid_ = pid;
    if (n == static_cast<ssize_t>(sizeof failure)) {
        // The child has reported a failure and is exiting with 127; it is collected here so no
        // zombie stays, and pid_ is then cleared so that started() is false.
        wait();
        pid_ = -1;
        failure_ = failed(what + ": " + stepName(failure[0]), failure[1]);
    }
}

Process::~Process() { stop(); }

// Setting other.pid_ to -1 hands over the child: the moved-from object's destructor then finds
// nothing to kill.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_),
      waitStatus_(other.waitStatus_),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      failure_(std::move(other.failure_)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The child held so far is killed and reaped before its pid is overwritten, since nothing
        // else would remember it.
        stop();
        pid_ = std::exchange(other.pid_, -1);
        reaped_ = other.reaped_;
        waitStatus_ = other.waitStatus_;
        out_ = std::move(other.out_);
        err_ = std::move(other.err_);
        failure_ = std::move(other.failure_);
    }
    return *this;
}

void Process::stop() {
    // A reaped pid may already belong to another process, so it must not be killed.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, &waitStatus_, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
}

bool Process::ended() {
    // With WNOHANG waitpid returns 0 while the child runs. When it does collect the child, the
    // status is kept for a later wait().
    if (pid_ > 0 && !reaped_ && waitpid(pid_, &waitStatus_, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
}

// Can be called again, also after ended() returned true: a reaped child is not waited for twice,
// and the captured files are read from their start each time. If waitpid fails other than by
// EINTR, started stays false.
Finished Process::wait() {
    Finished done;
    done.failure = failure_;
    if (pid_ <= 0) return done;
    while (!reaped_) {
        if (waitpid(pid_, &waitStatus_, 0) == pid_)
            reaped_ = true;
        else if (errno != EINTR)
            break;
    }
    done.started = reaped_;
    done.waitStatus = waitStatus_;
    done.out = readAll(out_.get());
    done.err = readAll(err_.get());
    return done;
}

Finished run(const Command& command) { return Process(command).wait(); }

}  // namespace testsupport
