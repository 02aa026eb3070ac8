// Times as text.
#include "kit/tar/files/time_text.h"

#include <charconv>

namespace kit::tar {

// Writes a time as seconds, a dot and nine digits of nanoseconds, and reads that form back. Both
// readers go through readTime and fill a local time first, so the caller's values change only on
// success; they differ in what must follow the ninth digit.
void appendTimeText(std::string& out, const timespec& t) {
    char text[40];
    char* end = std::to_chars(text, text + 21, static_cast<long long>(t.tv_sec)).ptr;
    *end++ = '.';
    char nanos[10];
    char* stop = std::to_chars(nanos, nanos + sizeof nanos, static_cast<long>(t.tv_nsec)).ptr;
    // to_chars gives 42 nanoseconds as two digits, so seven zeros go before them.
    for (auto digits = stop - nanos; digits < 9; ++digits) *end++ = '0';
    for (char* c = nanos; c < stop; ++c) *end++ = *c;
    out.append(text, end);
}

std::string timeText(const timespec& t) {
    std::string text;
    appendTimeText(text, t);
    return text;
}

namespace {

// SECONDS.NANOSECONDS (nine digits) at p; after: the byte past it.
bool readTime(const char* p, const char* end, timespec& out, const char*& after) {
    long long seconds = 0;
    auto [dot, ec] = std::from_chars(p, end, seconds);
    // The dot and nine digits are ten bytes, so the loop below cannot pass end.
    if (ec != std::errc() || end - dot < 10 || *dot != '.') return false;
    long nanos = 0;
    for (const char* d = dot + 1; d < dot + 10; ++d) {
        if (*d < '0' || *d > '9') return false;
        nanos = nanos * 10 + (*d - '0');
    }
    out.tv_sec = static_cast<time_t>(seconds);
    out.tv_nsec = nanos;
    after = dot + 10;
    return true;
}

}  // namespace

bool parseTime(std::string_view text, timespec& out) {
    const char* end = text.data() + text.size();
    timespec t{};
    const char* after = nullptr;
    // Anything after the ninth digit, even a tenth one, is refused.
    if (!readTime(text.data(), end, t, after) || after != end) return false;
    out = t;
    return true;
}

bool takeTime(const char*& p, const char* end, timespec& out) {
    timespec t{};
    const char* after = nullptr;
    if (!readTime(p, end, t, after) || after == end || *after != ' ') return false;
    out = t;
    p = after + 1;
    return true;
}

}  // namespace kit::tar
