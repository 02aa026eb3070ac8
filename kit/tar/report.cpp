// Result lines, problems and notes, and the line of each name processed.
#include "kit/tar/output/report.h"

#include "kit/tar/operations.h"
#include "kit/tar/tape_scan.h"

namespace kit::tar {

// Prints result lines to out_ and messages to err_, and records in the exit status what went
// wrong. Both ways of printing clear the progress display first, so that no text runs into it. A
// skipped name is counted and raises kExitSome, a fatal problem raises kExitFatal, and a note
// changes neither.
void Report::line(const std::string& text) {
    progress_.clear();
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
}

void Report::toErr(const std::string& text) {
    progress_.clear();
    // Flushed first, so that where both streams go to one place the message follows the lines
    // printed before it.
    std::fflush(out_);
    std::fprintf(err_, "TAR.EXE: %s\n", text.c_str());
}

void Report::skipped(const std::string& name, const std::string& why) {
    toErr(name + ": " + why);
    ++problems_;
    raise(kExitSome);
}

void Report::fatal(const std::string& why) {
    toErr(why);
    raise(kExitFatal);
}

void Report::note(const std::string& text) { toErr(text); }

void Report::noteOnce(const std::string& key, const std::string& text) {
    if (noted_.insert(key).second) note(text);
}

bool saysProcessed(const TarOptions& options, bool isDir) { return options.verbose || (options.directories && isDir); }

void sayProcessed(TarRun& run, const TapePlace& place, const std::string& shown, bool isDir) {
    if (!saysProcessed(run.options, isDir)) return;
    run.report.line((run.options.recordNumbers ? placeText(place) : "") + shown + (isDir ? "/" : ""));
}

}  // namespace kit::tar
