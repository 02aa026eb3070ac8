// A temporary world for running kovranex-run: a recording kit on K:, the
// drives C: and D: in a temporary directory, and a way to run a script and
// collect its exit code, output and the programs it started.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/runner/recording_kit.h"
#include "tests/support/program.h"

namespace fs = std::filesystem;

// The code stays -1 when the program could not be started. Otherwise it is the exit status, or 128
// plus the signal number, so an end by SIGTERM (15) reads as 143.
struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
};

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

    // Runs kovranex-run with the options and the file from C:\work, with
    // the drive map and the recording kit's log, and RECORD_ARGV_FAIL set
    // to fail when it is not empty.
    RunResult runFile(const fs::path& file, std::vector<std::string> options = {}, const std::string& fail = "") {
        testsupport::Command command;
        command.program = KOVRANEX_RUN_PATH;
        command.args = options;
        command.args.push_back(file.string());
        command.cwd = (root_ / "c" / "work").string();
        command.env = {{"KOVRANEX_DRIVES", (root_ / "drives").string()}, {"RECORD_ARGV_LOG", (root_ / "log").string()}};
        if (!fail.empty()) command.env.set("RECORD_ARGV_FAIL", fail);
        testsupport::Finished done = testsupport::run(command);
        EXPECT_TRUE(done.started) << done.failure;
        return {done.status(), done.out, done.err};
    }

    std::vector<recording::Invocation> calls() const { return recording::readLog(root_ / "log"); }

    // An expected run: cwd relative to the temporary directory.
    recording::Invocation call(const std::string& cwd, std::vector<std::string> argv) const {
        for (auto& w : argv) w = expand(w);
        return {(root_ / cwd).lexically_normal().string(), argv};
    }

    fs::path root_;
};
