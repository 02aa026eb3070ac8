// The status line.
#include "kit/tar/output/progress.h"

#include <time.h>

namespace kit::tar {

namespace {

// Seconds on a clock that setting the system time does not move; the coarse one is cheap enough
// for a call on each bytes().
double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Fractions are cut off: 65.9 gives 1:05, 3725 gives 1:02:05.
std::string clockText(double seconds) {
    long s = static_cast<long>(seconds);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

Progress::Progress(std::FILE* err, bool shown) : err_(err), shown_(shown), start_(now()), last_(start_) {}

double Progress::seconds() const { return now() - start_; }

std::string Progress::line(double elapsed) const {
    std::string text = std::to_string(files_) + (files_ == 1 ? " file  " : " files  ") + sizeText(bytes_);
    if (elapsed > 0) text += "  " + sizeText(static_cast<uint64_t>(static_cast<double>(bytes_) / elapsed)) + "/s";
    text += "  " + clockText(elapsed);
    // Once more than the total has been read, the percentage and time left are dropped.
    if (total_ > 0 && bytes_ <= total_) {
        double share = static_cast<double>(bytes_) / static_cast<double>(total_);
        text += "  " + std::to_string(static_cast<int>(share * 100)) + "%";
        // At a share of 0.25 after 30 s, 30 / 0.25 - 30 leaves 1:30. The bound also keeps a zero
        // share out of the division.
        if (share > 0.01) text += "  " + clockText(elapsed / share - elapsed) + " left";
    }
    // A line that wrapped could not be overwritten, since \r returns only to the start of the
    // current row.
    if (text.size() > 79) text.resize(79);
    return text;
}

void Progress::tick() {
    if (!shown_) return;
    double t = now();
    if (t - last_ < 0.1) return;
    last_ = t;
    std::string text = line(t - start_);
    size_t width = text.size();
    // Blanks cover the tail of a longer line drawn before.
    if (width < drawnWidth_) text.append(drawnWidth_ - width, ' ');
    std::fprintf(err_, "\r%s\r", text.c_str());
    std::fflush(err_);
    drawn_ = true;
    drawnWidth_ = width;
}

void Progress::clear() {
    // Costs nothing when no line is drawn, so callers need not check first.
    if (!drawn_) return;
    std::fprintf(err_, "\r%s\r", std::string(drawnWidth_, ' ').c_str());
    std::fflush(err_);
    drawn_ = false;
    drawnWidth_ = 0;
}

std::string Progress::summary(bool writing) const {
    double elapsed = seconds();
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", elapsed);
    std::string text = sizeText(bytes_) + (writing ? "" : " of tape read") + " in " + time;
    // Too short a time gives no meaningful rate, and zero would divide.
    if (elapsed >= 0.1) text += " (" + sizeText(static_cast<uint64_t>(static_cast<double>(bytes_) / elapsed)) + "/s)";
    return text;
}

}  // namespace kit::tar
