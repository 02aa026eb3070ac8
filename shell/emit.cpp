// The one road by which the menus hand work to the kit, the editor or the
// script.
#include "emit.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "text.h"

int32_t scriptMode;
char scriptFileName[36];
HFILE scriptFileHandle = -1;
char scriptLine[256];
char execArgs[256];
RESULTCODES execResult;
char execFailName[50];

namespace {

APIRET scriptWriteResult;

void tooLong() {
    errorTone();
    showMessage("Command too long for its buffer; nothing was done.", 50);
}

}  // namespace

void runProgram(const char* programFile, const char* block) {
    APIRET rc = DosExecPgm(execFailName, sizeof execFailName, EXEC_SYNC, block, nullptr, &execResult,
                           programFile);
    if (rc == NO_ERROR) return;
    char message[81];
    if (programFile[0] == '\0')
        formatText(message, sizeof message, "Cannot start: no program file is named.");
    else if (!formatText(message, sizeof message, "Cannot start %s: %s", programFile, platformErrorText(rc)))
        formatText(message, sizeof message, "Cannot start the program: %s", platformErrorText(rc));
    showMessage(message, static_cast<int>(strlen(message)));
}

bool formatArguments(int nameLength, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Two bytes stay free: the NUL after the text and the block's last NUL.
    int n = vsnprintf(execArgs, sizeof execArgs - 1, format, args);
    va_end(args);
    if (n < 0 || n >= static_cast<int>(sizeof execArgs) - 2 || n < nameLength) {
        execArgs[0] = '\0';
        tooLong();
        return false;
    }
    execArgs[nameLength] = '\0';
    execArgs[n + 1] = '\0';
    return true;
}

bool writeScriptLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(scriptLine, sizeof scriptLine, format, args);
    va_end(args);
    if (n < 0 || n >= static_cast<int>(sizeof scriptLine)) {
        scriptLine[0] = '\0';
        scriptWriteResult = ERROR_BUFFER_OVERFLOW;
        tooLong();
        return false;
    }
    ULONG actual = 0;
    scriptWriteResult = DosWrite(scriptFileHandle, scriptLine, static_cast<ULONG>(n), &actual);
    return scriptWriteResult == NO_ERROR;
}

APIRET lastScriptWrite() { return scriptWriteResult; }

void showScriptNotice() { showMessage("Command has been written to .CMD file.", 55); }
