// Starting a child with posix_spawn and waiting for its end.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>

#include "backend.h"
#include "return_codes.h"

extern char** environ;

namespace platform {

namespace {

// The spawn's file actions and attributes, released however the start ends.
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

    // The child starts in cwd, with no signal blocked and every signal at
    // its default: what we ignore or catch (SIGINT while it runs, SIGXFSZ,
    // the terminal's signals) is not the child's business.
    int prepare(const std::string& cwd) {
        if (!cwd.empty())
            if (int e = posix_spawn_file_actions_addchdir_np(&actions_, cwd.c_str())) return e;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        if (int e = posix_spawnattr_setsigmask(&attributes_, &none)) return e;
        if (int e = posix_spawnattr_setsigdefault(&attributes_, &all)) return e;
        return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// SIGINT and SIGQUIT from the keyboard are the child's while it runs.
class KeyboardSignalsIgnored {
public:
    KeyboardSignalsIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &oldInt_);
        sigaction(SIGQUIT, &ignore, &oldQuit_);
    }
    ~KeyboardSignalsIgnored() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGQUIT, &oldQuit_, nullptr);
    }
    KeyboardSignalsIgnored(const KeyboardSignalsIgnored&) = delete;
    KeyboardSignalsIgnored& operator=(const KeyboardSignalsIgnored&) = delete;

private:
    struct sigaction oldInt_ {
    }, oldQuit_{};
};

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

ChildOutcome spawnAndWait(const ChildRequest& request) {
    ChildOutcome outcome;
    std::vector<char*> argv;
    for (const auto& word : request.argv) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (int e = setup.prepare(request.cwd)) {
        outcome.rc = rcOfErrno(e, ERROR_NOT_ENOUGH_MEMORY);
        return outcome;
    }
    KeyboardSignalsIgnored keyboard;
    pid_t pid = 0;
    int e = posix_spawn(&pid, request.file.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
    if (e != 0) {
        // The directory the child was to run in is named apart from the
        // program that was not found.
        bool noDirectory = !request.cwd.empty() && !isDirectory(request.cwd);
        outcome.rc = noDirectory ? ERROR_PATH_NOT_FOUND : rcOfErrno(e, ERROR_FILE_NOT_FOUND);
        return outcome;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        outcome.terminate = 1;
        outcome.result = WTERMSIG(status);
    } else {
        outcome.result = WEXITSTATUS(status);
    }
    return outcome;
}

}  // namespace platform
