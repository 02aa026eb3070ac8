// The status line on a terminal: files, bytes, rate and time, with the
// percentage and the time left when the total is known; redrawn at most
// ten times a second and cleared before anything else is printed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kit/common/size_text.h"

namespace kit::tar {

class Progress {
public:
    // Draws on err only when shown is true (err is a terminal).
    Progress(std::FILE* err, bool shown);
    bool shown() const { return shown_; }
    void setTotal(uint64_t bytes) { total_ = bytes; }
    void file() { ++files_; }
    void bytes(uint64_t n) {
        bytes_ += n;
        tick();
    }
    // Redraws when a tenth of a second has passed.
    void tick();
    // Takes the line off the screen; the next tick draws it again.
    void clear();
    // Takes it off for good: another program has the screen.
    void hide() {
        clear();
        shown_ = false;
    }
    uint64_t files() const { return files_; }
    double seconds() const;
    // "3.4 MiB in 1.2 s (2.8 MiB/s)", of data or (reading) of tape read.
    std::string summary(bool writing) const;

private:
    std::string line(double elapsed) const;
    std::FILE* err_;
    bool shown_;
    bool drawn_ = false;
    size_t drawnWidth_ = 0;
    uint64_t files_ = 0, bytes_ = 0, total_ = 0;
    double start_ = 0, last_ = 0;
};

using kit::sizeText;

}  // namespace kit::tar
