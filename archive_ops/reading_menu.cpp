// The loop and the continue item of the table of contents and compare menus.
#include "reading_menu.h"

#include "shell/console.h"
#include "shell/emit.h"
#include "shell/menus.h"
#include "shell/settings.h"

namespace {

// The argument strings must be assembled before emitCommand, which reads them. Storing '0' as the
// choice then ends the loop in runReadingMenu.
void continueWith(const ReadingMenu& menu) {
    saveIfChanged();
    assembleArguments(menu.fileSpecUse == FileSpecUse::stored ? settings.fileSpec : runFileSpec);
    clearScreen();
    menu.emitCommand();
    pauseForKey();
    menuChoice[menuDepth] = '0';
}

}  // namespace

void runReadingMenu(const ReadingMenu& menu) {
    do {
        drawMenuFrame(menu.title);
        drawFileSelectionItems(menu.fileSpecUse);
        drawItem(9, "6 - Progress Reporting Options");
        drawItem(10, menu.continueItem);
        char key = readMenuChoice(menu.prompt, true);
        // In a do-while loop, continue jumps to the condition below, so menuChoice is still tested
        // before the redraw.
        if (runFileSelectionItem(key, menu.fileSpecUse)) continue;
        switch (key) {
        case '6': openSubMenu(runReportOptionsMenu); break;
        case '7': continueWith(menu); break;
        case '0': break;
        default: errorTone(); break;
        }
    } while (menuChoice[menuDepth] != '0');
    // Leaving with 0 skips continueWith, so edits made in the menu are saved here.
    saveIfChanged();
}
