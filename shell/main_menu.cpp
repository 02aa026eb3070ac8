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

// Runs the main menu until 0 is chosen, and opens the script that turns the shell from running
// programs to writing a .CMD file. mainMenu redraws its items, reads one key, then enters a
// sub-menu through openSubMenu or toggles the mode. startScript sets scriptMode to 1 only once the
// file is open, emptied and given its first line, so a refusal on the way leaves it at 0.
void fail(const char* message) {
    showMessage(message, static_cast<int>(strlen(message)));
    pauseForKey();
}

void startScript() {
    const char* name = promptLine("Enter name of .CMD file:");
    if (name[0] == '\0') return;
    copyText(scriptFileName, sizeof scriptFileName, name);
    // Written over, the configuration file would lose the settings.
    if (sameFile(scriptFileName, configFileName)) {
        errorTone();
        fail("That is the configuration file; the .CMD file must be another one.");
        return;
    }
    ULONG action = 0;
    HFILE handle;
    // An existing file is opened with its contents kept, so nothing of it is lost before
    // DosSetFileSize cuts it.
    APIRET rc = DosOpen(scriptFileName, &handle, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_WRITEONLY, nullptr);
    if (rc != NO_ERROR) {
        fail("File not found, using current settings.");
        return;
    }
    // A script begins anew: an older file is cut before the first line.
    scriptFileHandle = handle;
    rc = DosSetFileSize(handle, 0);
    if (rc != NO_ERROR) {
        closeScript();
        formatText(execArgs, sizeof execArgs, "DosSetFileSize FAILED:  rc=%hu (%s)", static_cast<unsigned short>(rc),
                   platformErrorText(rc));
        fail(execArgs);
        return;
    }
    scriptLength = 0;
    if (!writeScriptLine("ECHO OFF\r\n")) {
        pauseForKey();
        return;
    }
    scriptMode = 1;
    char blockSizeText[sizeof tapeBlockSizeWord + sizeof settings.blockSize];
    formatText(blockSizeText, sizeof blockSizeText, "%s %s", tapeBlockSizeWord, settings.blockSize);
    if (!writeCommandLine(tapeProgram, tapeLoadWord) || !writeCommandLine(tapeProgram, blockSizeText)) pauseForKey();
}

// Item n stands on row n + 3, so 8 is on row 11. Item 2 names the mode its key switches to, not
// the one in force.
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

// The depth drops again only after menu returns, so calls nest: a sub-menu opened from a sub-menu
// runs at 2, and the main menu is back at 0.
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
        case '2': scriptMode == 0 ? startScript() : closeScript(); break;
        case '3': openSubMenu(createMenu); break;
        case '4': openSubMenu(tableOfContentsMenu); break;
        case '5': openSubMenu(compareMenu); break;
        case '6': openSubMenu(randomExtractMenu); break;
        case '7': openSubMenu(sequentialExtractMenu); break;
        case '8': openSubMenu(tapeUtilityMenu); break;
        // This case only keeps 0 from the error tone of default; the loop condition is what ends
        // the menu.
        case '0': break;
        default: errorTone(); break;
        }
    } while (menuChoice[0] != '0');
}
