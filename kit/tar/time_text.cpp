// Times as text.
#include "kit/tar/files/time_text.h"

#include <charconv>
#include <cstdio>

namespace kit::tar {

// Turns a timespec into text and back as seconds, a dot and exactly nine digits of nanoseconds: 12
// s and 5 ns give 12.000000005.
std::string timeText(const timespec& t) {
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(t.tv_sec), static_cast<long>(t.tv_nsec));
    return text;
}

bool parseTime(std::string_view text, timespec& out) {
    size_t dot = text.find('.');
    // Nine places are demanded because 12.5 would otherwise read as 5 ns; the sign is tested here
    // since from_chars() accepts a minus.
    if (dot == std::string_view::npos || text.size() - dot - 1 != 9 || text[dot + 1] == '-') return false;
    long long seconds = 0;
    long nanos = 0;
    auto [a, e1] = std::from_chars(text.data(), text.data() + dot, seconds);
    auto [b, e2] = std::from_chars(text.data() + dot + 1, text.data() + text.size(), nanos);
    if (e1 != std::errc() || a != text.data() + dot || e2 != std::errc() || b != text.data() + text.size())
        return false;
    out.tv_sec = static_cast<time_t>(seconds);
    out.tv_nsec = nanos;
    return true;
}

}  // namespace kit::tar
