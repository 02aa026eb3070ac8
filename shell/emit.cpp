// The one road by which the menus hand work to the kit, the editor or the
// script.
#include "emit.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "platform/kit_program.h"
#include "text.h"

// Carries a command from a format string to one of two ends: a child process that is waited for,
// or one CR LF line appended to the open script. emitCommand formats the arguments into
// commandText, then scriptMode picks runCommand or writeCommandLine. Both paths refuse text that
// is too long or holds a line end before anything runs or is written. The buffers here are shared
// globals, so each new command or error message overwrites the last.
int32_t scriptMode;
char scriptFileName[36];
HFILE scriptFileHandle = -1;
ULONG scriptLength;
char scriptLine[256];
char commandText[256];
char execArgs[256];
RESULTCODES execResult;
char execFailName[50];

namespace {

void refuse(const char* message) {
    errorTone();
    showMessage(message, static_cast<int>(strlen(message)));
}

void tooLong() { refuse("Command too long for its buffer; nothing was done."); }

bool holdsLineEnd(const char* text, size_t length) { return memchr(text, '\r', length) || memchr(text, '\n', length); }

// A write that failed or fell short: the script keeps its whole lines only
// and is closed, so no command is left cut and none is written after it.
void scriptWriteFailed(APIRET rc) {
    // Cut before closing, while the handle is still valid. With 120 bytes of whole lines and 25
    // bytes of a broken one, the file goes from 145 back to 120.
    DosSetFileSize(scriptFileHandle, scriptLength);
    closeScript();
    formatText(execArgs, sizeof execArgs, "DosWrite FAILED:  rc=%hu (%s); the .CMD file is closed.",
               static_cast<unsigned short>(rc), platformErrorText(rc));
    refuse(execArgs);
}

}  // namespace

void runProgram(const char* programFile, const char* block) {
    // rc tells only whether the program could be started; how it ended goes to execResult.
    APIRET rc = DosExecPgm(execFailName, sizeof execFailName, EXEC_SYNC, block, nullptr, &execResult, programFile);
    if (rc == NO_ERROR) return;
    char message[81];
    if (programFile[0] == '\0')
        formatText(message, sizeof message, "Cannot start: no program file is named.");
    else if (!formatText(message, sizeof message, "Cannot start %s: %s", programFile, platformErrorText(rc)))
        formatText(message, sizeof message, "Cannot start the program: %s", platformErrorText(rc));
    showMessage(message, static_cast<int>(strlen(message)));
}

bool buildBlock(const char* argv0, const char* text) {
    // For "TAR.EXE" and "-c" this is 7 + 2 + 3 = 12 bytes, the last NUL at index 11. Name and text
    // together may take 253 characters.
    size_t nameLength = strlen(argv0), textLength = strlen(text);
    // The name, its NUL, the text, its NUL and the block's last NUL.
    if (nameLength + textLength + 3 > sizeof execArgs) {
        execArgs[0] = '\0';
        tooLong();
        return false;
    }
    if (holdsLineEnd(argv0, nameLength) || holdsLineEnd(text, textLength)) {
        execArgs[0] = '\0';
        refuse("A name or setting holds a line end; nothing was done.");
        return false;
    }
    memmove(execArgs, argv0, nameLength + 1);
    memmove(execArgs + nameLength + 1, text, textLength + 1);
    execArgs[nameLength + textLength + 2] = '\0';
    return true;
}

bool runCommand(const char* program, const char* text) {
    // True means the block was built and handed over; a failed start is reported by runProgram and
    // does not change the result.
    if (!buildBlock(platform::kitArgumentZero(program, text), text)) return false;
    runProgram(program, execArgs);
    return true;
}

// The program name, blank and CR LF share the 255 characters of scriptLine, so a text that fitted
// commandText can still be refused here.
bool writeCommandLine(const char* program, const char* text) { return writeScriptLine("%s %s\r\n", program, text); }

bool emitCommand(bool notice, const char* program, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length it wanted, so 256 or more means the text was cut; 255 still
    // fits beside the NUL.
    int n = vsnprintf(commandText, sizeof commandText, format, args);
    va_end(args);
    if (n < 0 || n >= static_cast<int>(sizeof commandText)) {
        commandText[0] = '\0';
        tooLong();
        return false;
    }
    if (scriptMode == 0) return runCommand(program, commandText);
    if (!writeCommandLine(program, commandText)) return false;
    if (notice) showMessage("Command has been written to .CMD file.", 55);
    return true;
}

bool writeScriptLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(scriptLine, sizeof scriptLine, format, args);
    va_end(args);
    if (n < 0 || n >= static_cast<int>(sizeof scriptLine)) {
        scriptLine[0] = '\0';
        tooLong();
        return false;
    }
    // Every format ends in CR LF; one earlier would start a second command.
    if (n >= 2 && holdsLineEnd(scriptLine, static_cast<size_t>(n) - 2)) {
        scriptLine[0] = '\0';
        refuse("A name or setting holds a line end; nothing was done.");
        return false;
    }
    ULONG actual = 0;
    APIRET rc = DosWrite(scriptFileHandle, scriptLine, static_cast<ULONG>(n), &actual);
    // A short write that reports success is turned into an error, so both kinds of failure reach
    // the same cut and close.
    if (rc == NO_ERROR && actual != static_cast<ULONG>(n)) rc = ERROR_DISK_FULL;
    if (rc != NO_ERROR) {
        scriptWriteFailed(rc);
        return false;
    }
    // Advanced only after a whole line, which keeps scriptLength a valid point to cut back to.
    scriptLength += actual;
    return true;
}

void closeScript() {
    DosClose(scriptFileHandle);
    scriptFileHandle = -1;
    scriptMode = 0;
}
