// The time records of pax extended headers (mtime, atime, ctime): decimal
// seconds since the epoch with an optional fraction, "-0.75" being three
// quarters of a second before it.  Written and read here because
// libarchive 3.6.2 gets a time before 1970 with a fraction wrong both
// ways (it writes -0.75 as "-1.25" and reads "-0.75" as +0.75).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kit::tar {

struct PaxTime {
    int64_t seconds = 0;   // the whole seconds before the time (floor)
    long nanoseconds = 0;  // 0 to 999999999 after them
};

// "-0.75" for {-1, 250000000}; no fraction when it is zero, trailing
// zeros dropped.
std::string paxTimeText(const PaxTime& t);
// The text as a time, to the nanosecond (further digits are cut); false
// when it is none.
bool parsePaxTime(std::string_view text, PaxTime& out);

}  // namespace kit::tar
