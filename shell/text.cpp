// Bounded copies and formats, case folding, switch fields.
#include "text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Bounded text helpers that report a text too long for its buffer instead of cutting it, plus
// ASCII case folding and the switch fields, where an empty text means off.
bool copyText(char* dst, size_t size, const char* src) {
    size_t length = strlen(src);
    if (length + 1 > size) return false;
    memmove(dst, src, length + 1);
    return true;
}

bool formatText(char* dst, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(dst, size, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs without its NUL, so for 32 bytes 31 fits
    // and 32 is already too long.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        if (size) dst[0] = '\0';
        return false;
    }
    return true;
}

char upperKey(char key) { return key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : key; }

void upperCase(char* text) {
    for (; *text; ++text) *text = upperKey(*text);
}

bool isOn(const char* field, const char* word) { return strcmp(field, word) == 0; }

void switchOff(char* field) { field[0] = '\0'; }
