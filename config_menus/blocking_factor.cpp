// Converting a typed blocking factor into its stored text.
#include "blocking_factor.h"

#include "shell/text.h"

namespace {

constexpr long largestFactor = 999;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

bool blockingFactorText(const char* typed, char* text, size_t size) {
    const char* p = typed;
    while (isBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Past the limit the exact size no longer matters, only that it is.
        if (value <= largestFactor) value = value * 10 + (*p - '0');
    }
    if (negative || value == 0) return copyText(text, size, "");
    if (value > largestFactor) return false;
    char digits[4];
    formatText(digits, sizeof digits, "%ld", value);
    return copyText(text, size, digits);
}
