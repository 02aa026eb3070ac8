// Emitting a command: run it at once (EXECUTE PROGRAM) or append it to the
// .CMD script (GENERATE .CMD FILE).
#pragma once

#include <cstdint>

#include "platform/platform.h"

extern int32_t scriptMode;  // 0 EXECUTE PROGRAM, 1 GENERATE .CMD FILE
extern char scriptFileName[36];
extern HFILE scriptFileHandle;
extern ULONG scriptLength;  // bytes of whole lines written to the script
extern char scriptLine[256];
extern char commandText[256];  // the argument text of the command being emitted
extern char execArgs[256];
extern RESULTCODES execResult;
extern char execFailName[50];

// Runs the program file with the argument block and waits for its end.  A
// program that cannot be started at all is named on the message line with
// the reason; what a started program does is its own business.
void runProgram(const char* programFile, const char* block);

// Builds the argument block argv0, NUL, text, NUL, NUL in execArgs.  A
// block too long for the buffer, or a text holding a line end, is refused
// with the error tone and a message.
bool buildBlock(const char* argv0, const char* text);

// One kit command: its argument text is formatted once into commandText,
// then either run (the program file with argv[0] as the kit expects it,
// platform::kitArgumentZero) or written to the script as the program, a
// blank, the text and CR LF, followed by the notice when notice is set.
// False when nothing was run or written (a command too long, or holding a
// line end; or a failed script write, which also leaves script mode).
bool emitCommand(bool notice, const char* program, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The two halves alone, for the commands whose mode is fixed (start-up,
// the first lines of a script, shutdown).
bool runCommand(const char* program, const char* text);
bool writeCommandLine(const char* program, const char* text);

// Formats a line into scriptLine and appends it to the script.  A line that
// does not fit, or holds a line end before its own, is refused; a write
// that fails or falls short cuts the script back to its last whole line,
// closes it, leaves script mode and says why.  False in each of these cases.
bool writeScriptLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Closes the script; the mode becomes EXECUTE PROGRAM.
void closeScript();
