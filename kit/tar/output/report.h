// What TAR.EXE tells the user, and the exit status it adds up to: result
// lines on standard output, problems and notes on standard error, each
// after the status line is taken off the screen.
#pragma once

#include <cstdio>
#include <set>
#include <string>

#include "kit/tar/output/progress.h"

namespace kit::tar {

enum ExitStatus { kExitDone = 0, kExitSome = 1, kExitFatal = 2 };

class Report {
public:
    Report(std::FILE* out, std::FILE* err, Progress& progress) : out_(out), err_(err), progress_(progress) {}

    // A line of the result: a name processed, a listing line, a difference.
    void line(const std::string& text);
    // A member or file that was skipped or refused: "TAR.EXE: NAME: why".
    void skipped(const std::string& name, const std::string& why);
    // Differences were found (their lines went out with line()).
    void differed() { raise(kExitSome); }
    // The run cannot go on: "TAR.EXE: why".
    void fatal(const std::string& why);
    // Something the user should know that changes nothing.
    void note(const std::string& text);
    // The note, the first time this key is given.
    void noteOnce(const std::string& key, const std::string& text);

    int exitStatus() const { return status_; }
    // How many members or files were named as skipped so far.
    long problems() const { return problems_; }
    bool failed() const { return status_ == kExitFatal; }
    Progress& progress() { return progress_; }

private:
    void raise(int status) {
        if (status > status_) status_ = status;
    }
    void toErr(const std::string& text);
    std::FILE* out_;
    std::FILE* err_;
    Progress& progress_;
    int status_ = kExitDone;
    long problems_ = 0;
    std::set<std::string> noted_;
    std::string line_;  // the line being written, its room kept
};

}  // namespace kit::tar
