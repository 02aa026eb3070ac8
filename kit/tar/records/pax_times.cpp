// Pax time text.
#include "kit/tar/records/pax_times.h"

#include <limits>

namespace kit::tar {

namespace {

constexpr long kBillion = 1000000000;

std::string fractionText(long nanoseconds) {
    std::string digits = std::to_string(nanoseconds);
    digits.insert(0, 9 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    return std::string(".").append(digits);
}

}  // namespace

std::string paxTimeText(const PaxTime& t) {
    if (t.nanoseconds == 0) return std::to_string(t.seconds);
    if (t.seconds >= 0) return std::to_string(t.seconds) + fractionText(t.nanoseconds);
    // -1 s + 0.25 s is -0.75 s: the whole seconds and the fraction towards zero.
    // (Appended, not joined with "-" + ...: GCC 12 warns of an overlap in
    // that operator's inlined copy that cannot happen.)
    return std::string("-").append(std::to_string(-(t.seconds + 1))).append(fractionText(kBillion - t.nanoseconds));
}

bool parsePaxTime(std::string_view text, PaxTime& out) {
    size_t at = 0;
    bool negative = !text.empty() && text[0] == '-';
    if (negative) ++at;
    int64_t whole = 0;
    size_t digits = 0;  // of the whole seconds: at least one
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
        int digit = text[at] - '0';
        if (whole > (std::numeric_limits<int64_t>::max() - digit) / 10) return false;
        whole = whole * 10 + digit;
    }
    long fraction = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        // Nine digits make the nanoseconds; any further ones are cut off.
        int taken = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
            if (taken < 9) {
                fraction = fraction * 10 + (text[at] - '0');
                ++taken;
            }
        for (; taken < 9; ++taken) fraction *= 10;
    }
    if (digits == 0 || at != text.size()) return false;
    if (!negative) {
        out = PaxTime{whole, fraction};
    } else if (fraction == 0) {
        out = PaxTime{-whole, 0};
    } else {
        out = PaxTime{-whole - 1, kBillion - fraction};
    }
    return true;
}

}  // namespace kit::tar
