// The main menu, and the switch between EXECUTE PROGRAM and GENERATE .CMD
// FILE modes.
#include <cstring>

#include "console.h"
#include "emit.h"
#include "kit_words.h"
#include "menus.h"
#include "settings.h"
#include "text.h"

namespace {

void startScript() {
    const char* name = promptLine("Enter name of .CMD file:");
    if (name[0] == '\0') return;
    copyText(scriptFileName, sizeof scriptFileName, name);
    ULONG action = 0;
    HFILE handle;
    APIRET rc = DosOpen(scriptFileName, &handle, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_WRITEONLY, nullptr);
    if (rc != NO_ERROR) {
        showMessage("File not found, using current settings.", 39);
        pauseForKey();
        return;
    }
    // A script begins anew: an older file is cut before the first line.
    scriptFileHandle = handle;
    rc = DosSetFileSize(handle, 0);
    if (rc == NO_ERROR) {
        copyText(scriptLine, sizeof scriptLine, "ECHO OFF\r\n");
        ULONG actual = 0;
        rc = DosWrite(handle, scriptLine, 10, &actual);
    }
    if (rc != NO_ERROR) {
        DosClose(handle);
        scriptFileHandle = -1;
        formatText(execArgs, sizeof execArgs, "DosWrite FAILED:  rc=%hu", static_cast<unsigned short>(rc));
        showMessage(execArgs, static_cast<int>(strlen(execArgs)));
        pauseForKey();
        return;
    }
    scriptMode = 1;
    writeScriptLine("%s LOAD\r\n", tapeProgram);
    writeScriptLine("%s BLOCKSIZE %s\r\n", tapeProgram, settings.blockSize);
}

void endScript() {
    DosClose(scriptFileHandle);
    scriptFileHandle = -1;
    scriptMode = 0;
}

void drawMainMenu() {
    drawMenuFrame("Main Menu");
    drawItem(4, "1 - Configure KOVRANEX");
    if (scriptMode == 0)
        writeText(5, 4, "2 - Set KOVRANEX Mode to GENERATE .CMD FILE", 43);
    else
        writeText(5, 4, "2 - Set KOVRANEX Mode to EXECUTE PROGRAM", 40);
    drawItem(6, "3 - Create a Tape Archive");
    drawItem(7, "4 - List the Table of Contents of a Tape Archive");
    drawItem(8, "5 - Compare files in a Tape Archive");
    drawItem(9, "6 - Extract from a Tape Archive--Random (QFA)");
    drawItem(10, "7 - Extract from a Tape Archive--Sequential");
    drawItem(11, "8 - TAPE Utility Functions");
}

}  // namespace

void openSubMenu(void (*menu)()) {
    ++menuDepth;
    menu();
    --menuDepth;
}

void mainMenu() {
    do {
        drawMainMenu();
        switch (readMenuChoice("Enter your choice (1,2,3,4,5,6,7,8,0=Exit Program):", false)) {
        case '1': openSubMenu(configureMenu); break;
        case '2': scriptMode == 0 ? startScript() : endScript(); break;
        case '3': openSubMenu(createMenu); break;
        case '4': openSubMenu(tableOfContentsMenu); break;
        case '5': openSubMenu(compareMenu); break;
        case '6': openSubMenu(randomExtractMenu); break;
        case '7': openSubMenu(sequentialExtractMenu); break;
        case '8': openSubMenu(tapeUtilityMenu); break;
        case '0': break;
        default: errorTone(); break;
        }
    } while (menuChoice[0] != '0');
}
