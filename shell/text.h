// Bounded text helpers for the fixed-size fields and buffers: a text that
// does not fit is refused, never overrun and never cut without notice.
#pragma once

#include <cstddef>

// Copies src into dst (size bytes, NUL included) when it fits; otherwise
// leaves dst as it was and returns false.
bool copyText(char* dst, size_t size, const char* src);

// Formats into dst when the result fits; otherwise dst holds an empty text
// and the result is false.
bool formatText(char* dst, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// a to z become A to Z; nothing else changes.
void upperCase(char* text);
char upperKey(char key);

// A switch is on when its field holds exactly its option word.
bool isOn(const char* field, const char* word);
// Switching off writes a NUL into the first byte only.
void switchOff(char* field);
