// Emitting a command: run it at once (EXECUTE PROGRAM) or append it to the
// .CMD script (GENERATE .CMD FILE).
#pragma once

#include <cstdint>

#include "platform/platform.h"

extern int32_t scriptMode;  // 0 EXECUTE PROGRAM, 1 GENERATE .CMD FILE
extern char scriptFileName[36];
extern HFILE scriptFileHandle;
extern char scriptLine[256];
extern char execArgs[256];
extern RESULTCODES execResult;
extern char execFailName[50];

// Runs the program file with the argument block and waits for its end.  A
// program that cannot be started at all is named on the message line with
// the reason; what a started program does is its own business.
void runProgram(const char* programFile, const char* block);

// Formats an argument text into execArgs and ends the program name, the
// first nameLength bytes, with a NUL; a second NUL ends the block.  A text
// too long for the buffer is refused with the error tone and a message.
bool formatArguments(int nameLength, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formats a line into scriptLine and appends it to the script; the result
// is false when the line did not fit or could not be written.
bool writeScriptLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
APIRET lastScriptWrite();

void showScriptNotice();
