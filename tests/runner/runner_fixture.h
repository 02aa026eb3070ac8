// A temporary world for running kovranex-run: a recording kit on K:, the
// drives C: and D: in a temporary directory, and a way to run a script and
// collect its exit code, output and the programs it started.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/runner/recording_kit.h"

// POSIX leaves this declaration to the program. runFile() copies the child's environment from it.
extern char** environ;

namespace fs = std::filesystem;

// The code stays -1 when the program could not be started. Otherwise it is the exit status, or 128
// plus the signal number, so an end by SIGTERM (15) reads as 143.
struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
};

// Each test gets its own directory tree. run() writes a script there and hands it to runFile(),
// which builds arguments and environment for spawn(); the started programs append to the log that
// calls() reads back. The log is not cleared between runs, so a test that runs several scripts
// must remove it itself.
class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kovranex-run-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // getcwd reports a path with its symbolic links resolved, so the root must be resolved
        // too, or the recorded directories would not match those from call().
        root_ = fs::canonical(pattern);
        recording::makeKit(root_ / "kit", RECORD_ARGV_PATH);
        // The blank in this directory name is what the test of a host path holding a blank needs;
        // the drive list does not mention it.
        recording::makeKit(root_ / "my kit", RECORD_ARGV_PATH);
        fs::create_directories(root_ / "c" / "work");
        fs::create_directories(root_ / "d" / "out");
        // The temporary stream closes at the end of the statement, so the list is complete on disk
        // before a run can read it.
        std::ofstream(root_ / "drives") << "K: " << (root_ / "kit").string() << "\n"
                                        << "C: " << (root_ / "c").string() << "\n"
                                        << "D: " << (root_ / "d").string() << "\n";
    }
    void TearDown() override { fs::remove_all(root_); }

    // "@ROOT@" in text becomes the temporary directory.
    std::string expand(std::string text) const {
        for (size_t at; (at = text.find("@ROOT@")) != std::string::npos;) text.replace(at, 6, root_.string());
        return text;
    }

    void touch(const std::string& relative) { std::ofstream(root_ / relative) << "x"; }
    bool exists(const std::string& relative) const { return fs::exists(root_ / relative); }

    // Writes the script and runs kovranex-run on it from C:\work.
    RunResult run(const std::string& script, std::vector<std::string> options = {}, const std::string& fail = "") {
        fs::path file = root_ / "t.cmd";
        // Binary mode keeps the CR, LF and CR LF line ends just as the test wrote them.
        std::ofstream(file, std::ios::binary) << expand(script);
        return runFile(file, options, fail);
    }

    // Runs kovranex-run with the options and the file; RECORD_ARGV_FAIL
    // is set to fail when it is not empty.
    RunResult runFile(const fs::path& file, std::vector<std::string> options = {}, const std::string& fail = "") {
        std::vector<std::string> args{KOVRANEX_RUN_PATH};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(file.string());
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            // rfind(prefix, 0) gives 0 only when the entry starts with the prefix. Such entries
            // are dropped, so a RECORD_ARGV_FAIL set outside cannot make a run fail, and no name
            // appears twice.
            if (entry.rfind("KOVRANEX_DRIVES=", 0) && entry.rfind("RECORD_ARGV_", 0)) env.push_back(entry);
        }
        env.push_back("KOVRANEX_DRIVES=" + (root_ / "drives").string());
        env.push_back("RECORD_ARGV_LOG=" + (root_ / "log").string());
        if (!fail.empty()) env.push_back("RECORD_ARGV_FAIL=" + fail);
        return spawn(args, env);
    }

    std::vector<recording::Invocation> calls() const { return recording::readLog(root_ / "log"); }

    // An expected run: cwd relative to the temporary directory.
    recording::Invocation call(const std::string& cwd, std::vector<std::string> argv) const {
        for (auto& w : argv) w = expand(w);
        return {(root_ / cwd).lexically_normal().string(), argv};
    }

    fs::path root_;

private:
    // The pointers lead into the strings of words, which must stay alive and unchanged until the
    // program has been started. The closing null is how posix_spawn finds the end of the list.
    static std::vector<char*> pointers(std::vector<std::string>& words) {
        std::vector<char*> p;
        for (auto& w : words) p.push_back(w.data());
        p.push_back(nullptr);
        return p;
    }

    static std::string slurp(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // Output goes to files and not to pipes, so the child cannot block on a full pipe while the
    // parent only waits for it.
    RunResult spawn(std::vector<std::string> args, std::vector<std::string> env) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string out = (root_ / "stdout").string(), err = (root_ / "stderr").string();
        std::string cwd = (root_ / "c" / "work").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // This moves the child alone. The change comes before the program is looked up, so a
        // relative KOVRANEX_RUN_PATH would be searched for from c/work.
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        auto argv = pointers(args);
        auto envp = pointers(env);
        pid_t pid;
        RunResult result;
        int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << args[0];
            return result;
        }
        int status = 0;
        // A signal can interrupt the wait before the child has ended, so it is repeated.
        while (waitpid(pid, &status, 0) < 0) {
        }
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = slurp(out);
        result.err = slurp(err);
        return result;
    }
};
