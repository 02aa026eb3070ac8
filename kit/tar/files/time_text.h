// Times in the kit's own text files (the dump file, the archive-bit
// record): SECONDS.NANOSECONDS since the epoch, the nanoseconds as nine
// digits, so that a time read back is the very time written.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace kit::tar {

// 1700000000.000000042 for {1700000000, 42}.
std::string timeText(const timespec& t);
// The same, appended to out: a file of many times writes them so.
void appendTimeText(std::string& out, const timespec& t);

// The time text is, all of it, into out; false (out as it was) when it is
// no such time.
bool parseTime(std::string_view text, timespec& out);
// The time at p followed by a blank into out, p past the blank; false (p
// and out as they were) when there is no such time there.
bool takeTime(const char*& p, const char* end, timespec& out);

}  // namespace kit::tar
