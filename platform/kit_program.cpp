// argv[0] of a kit command.
#include "kit_program.h"

#include <cstring>

namespace platform {

namespace {

bool endsWith(const char* text, const char* tail) {
    size_t length = strlen(text), tailLength = strlen(tail);
    return length >= tailLength && strcmp(text + length - tailLength, tail) == 0;
}

// Whether the first blank-separated word of text is word.
bool firstWordIs(const char* text, const char* word) {
    while (*text == ' ') ++text;
    size_t length = strlen(word);
    return strncmp(text, word, length) == 0 && (text[length] == ' ' || text[length] == '\0');
}

}  // namespace

const char* kitArgumentZero(const char* programPath, const char* argumentText) {
    if (firstWordIs(argumentText, "FILE") || firstWordIs(argumentText, "BLOCK")) return programPath;
    if (endsWith(programPath, "TAPE.EXE")) return "TAPE.EXE";
    if (endsWith(programPath, "TAR.EXE")) return "TAR.EXE";
    return programPath;
}

}  // namespace platform
