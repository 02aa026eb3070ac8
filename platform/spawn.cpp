// Starting a child with fork and exec and waiting for its end.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "backend.h"
#include "programs.h"

namespace platform {

ChildOutcome spawnAndWait(const ChildRequest& request) {
    ChildOutcome outcome;
    std::vector<char*> argv;
    for (const auto& word : request.argv) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        outcome.rc = ERROR_NOT_ENOUGH_MEMORY;
        return outcome;
    }
    struct sigaction ignore {}, oldInt {}, oldQuit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    pid_t pid = fork();
    if (pid == 0) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTOU, SIGTTIN})
            sigaction(s, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int e = 0;
        if (!request.cwd.empty() && chdir(request.cwd.c_str()) != 0) e = -1;  // no such directory
        if (!e) {
            execv(request.file.c_str(), argv.data());
            e = errno;
        }
        ssize_t ignored = write(report[1], &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    if (pid < 0) {
        outcome.rc = rcOfExecErrno(errno);
    } else {
        int e = 0;
        ssize_t n;
        do n = read(report[0], &e, sizeof e);
        while (n < 0 && errno == EINTR);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (n == static_cast<ssize_t>(sizeof e)) {
            outcome.rc = e < 0 ? ERROR_PATH_NOT_FOUND : rcOfExecErrno(e);
        } else if (WIFSIGNALED(status)) {
            outcome.terminate = 1;
            outcome.result = WTERMSIG(status);
        } else {
            outcome.result = WEXITSTATUS(status);
        }
    }
    close(report[0]);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return outcome;
}

}  // namespace platform
