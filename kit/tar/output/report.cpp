// Result lines, problems and notes, each rendered so that nothing in it
// (a name, a library's message quoting one) can steer the terminal.
#include "kit/tar/output/report.h"

#include "kit/common/printable.h"

namespace kit::tar {

void Report::line(const std::string& text) {
    progress_.clear();
    line_.clear();
    appendPrintable(line_, text);
    line_ += '\n';
    // Only this thread writes the listing: stdio's lock is not taken for each line.
    fwrite_unlocked(line_.data(), 1, line_.size(), out_);
}

void Report::toErr(const std::string& text) {
    progress_.clear();
    std::fflush(out_);
    std::fprintf(err_, "TAR.EXE: %s\n", printable(text).c_str());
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

}  // namespace kit::tar
