// Start-up in its order, and the shutdown with its UNLOAD question.
#include "startup.h"

#include <cstdio>
#include <cstring>

#include "console.h"
#include "emit.h"
#include "kit_words.h"
#include "menus.h"
#include "settings.h"
#include "text.h"

namespace {

void shutdown() {
    if (settingsChanged == 1) saveSettings();
    clearScreen();
    writeText(0, 0, "UNLOAD Tape?", 12);
    placeCursor(0, 14);
    bool unload = upperKey(readKey()) == 'Y';
    if (unload && scriptMode == 1) {
        writeScriptLine("%s UNLOAD\r\n", tapeProgram);
        DosClose(scriptFileHandle);
        scriptFileHandle = -1;
        scriptMode = 0;
    } else if (unload) {
        clearScreen();
        runProgram(tapeProgram, tapeUnloadBlock);
        pauseForKey();
    }
    if (scriptMode == 1) {
        DosClose(scriptFileHandle);
        scriptFileHandle = -1;
        scriptMode = 0;
    }
    clearScreen();
}

}  // namespace

int kovranexMain(int argc, char** argv) {
    if (argc > 1 && !copyText(configFileName, sizeof configFileName, argv[1])) {
        fprintf(stderr, "kovranex: the configuration file name is longer than %zu characters: %s\n",
                sizeof configFileName - 1, argv[1]);
        return 2;
    }
    loadSettings();
    deriveProgramPaths();
    copyRunOptions();
    clearScreen();
    runProgram(tarProgram, tarVersionBlock);
    runProgram(tapeProgram, tapeLoadBlock);
    runProgram(tapeProgram, tapeInquireBlock);
    pauseForKey();
    menuDepth = 0;
    scriptMode = 0;
    mainMenu();
    shutdown();
    return 0;
}

void shellTerminate() {
    if (settingsChanged == 1) {
        const char* step = "";
        writeSettingsFile(&step);
    }
    if (scriptMode == 1) {
        DosClose(scriptFileHandle);
        scriptFileHandle = -1;
        scriptMode = 0;
    }
}

void resetShellState() {
    if (scriptMode == 1) DosClose(scriptFileHandle);
    settings = Settings{};
    settingsChanged = 0;
    copyText(configFileName, sizeof configFileName, "KOVRANEX.CFG");
    tarProgram[0] = tapeProgram[0] = '\0';
    runProgressOption[0] = runRecordNumbersOption[0] = runFileSpec[0] = '\0';
    runNoSubdirectoriesOption[0] = runAbsolutePathsOption[0] = '\0';
    keyInfo = KBDKEYINFO{};
    lineInput = STRINGINBUF{};
    memset(lineBuffer, 0, sizeof lineBuffer);
    memset(inputCopy, 0, sizeof inputCopy);
    menuDepth = 0;
    memset(menuChoice, 0, sizeof menuChoice);
    scriptMode = 0;
    memset(scriptFileName, 0, sizeof scriptFileName);
    scriptFileHandle = -1;
    memset(scriptLine, 0, sizeof scriptLine);
    memset(execArgs, 0, sizeof execArgs);
    execResult = RESULTCODES{};
    memset(execFailName, 0, sizeof execFailName);
}
