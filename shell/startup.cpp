// Start-up in its order, and the shutdown with its UNLOAD question.
#include "startup.h"

#include <cstdio>
#include <cstring>

#include "console.h"
#include "emit.h"
#include "kit_words.h"
#include "menus.h"
#include "platform/drive_model.h"
#include "settings.h"
#include "text.h"

namespace {

// The lines of the drive map that were left out, one message each; a long
// file name loses its front to fit the message line.
void reportDriveMapErrors() {
    for (const auto& error : platform::drives().mapErrors()) {
        constexpr size_t cells = 80;
        const char* text = error.c_str();
        size_t length = error.size();
        // With 100 characters the copy starts at 100 - 77 = 23, so three dots and the last 77
        // characters fill the 80 cells.
        if (length > cells)
            formatText(execArgs, sizeof execArgs, "...%s", text + length - (cells - 3));
        else
            copyText(execArgs, sizeof execArgs, text);
        clearScreen();
        drawBanner();
        showMessage(execArgs, static_cast<int>(strlen(execArgs)));
        pauseForKey();
    }
}

void shutdown() {
    // Saved before the question, so the changes are on disk while it waits. It also has to precede
    // closeScript: writeSettingsFile refuses to write over the open script only while scriptMode
    // is 1.
    saveIfChanged();
    clearScreen();
    writeText(0, 0, "UNLOAD Tape?", 12);
    placeCursor(0, 14);
    // Every key but Y or y leaves the tape loaded.
    bool unload = upperKey(readKey()) == 'Y';
    // In script mode the unload becomes a line of the script, so it must be written before
    // closeScript below.
    if (unload && scriptMode == 1) {
        if (!writeCommandLine(tapeProgram, tapeUnloadWord)) pauseForKey();
    } else if (unload) {
        clearScreen();
        runCommand(tapeProgram, tapeUnloadWord);
        pauseForKey();
    }
    if (scriptMode == 1) closeScript();
    clearScreen();
}

}  // namespace

int kovranexMain(int argc, char** argv) {
    // A name of up to 31 characters fits. A longer one ends the program before any settings are
    // read, with the message on stderr.
    if (argc > 1 && !copyText(configFileName, sizeof configFileName, argv[1])) {
        fprintf(stderr, "kovranex: the configuration file name is longer than %zu characters: %s\n",
                sizeof configFileName - 1, argv[1]);
        return 2;
    }
    reportDriveMapErrors();
    if (!loadSettings()) return 2;
    // Needs the tool path that loadSettings has settled, and must come before the first
    // runCommand, which takes its program from here.
    deriveProgramPaths();
    copyRunOptions();
    clearScreen();
    runCommand(tarProgram, tarVersionWord);
    runCommand(tapeProgram, tapeLoadWord);
    runCommand(tapeProgram, tapeInquireWord);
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
        // The result is dropped because nothing may be shown, but a locked file can still hold
        // this up for about three seconds.
        writeSettingsFile(&step);
    }
    if (scriptMode == 1) closeScript();
}

void resetShellState() {
    // Closes the handle while it is still known; further down it is overwritten with -1.
    if (scriptMode == 1) DosClose(scriptFileHandle);
    // All zero, not the defaults: loadSettings fills the record on the next run.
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
    scriptLength = 0;
    memset(scriptLine, 0, sizeof scriptLine);
    memset(commandText, 0, sizeof commandText);
    memset(execArgs, 0, sizeof execArgs);
    execResult = RESULTCODES{};
    memset(execFailName, 0, sizeof execFailName);
}
