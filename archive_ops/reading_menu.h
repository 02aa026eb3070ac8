// The loop shared by the two menus that read an existing archive, the table
// of contents and the compare menus: five file selection items, the per-run
// report options, and one TAR.EXE command.
#pragma once

#include "file_selection.h"

struct ReadingMenu {
    const char* title;
    const char* continueItem;  // item 7
    const char* prompt;
    FileSpecUse fileSpecUse;
    // Emits the menu's command from the assembled argument strings.
    void (*emitCommand)();
};

void runReadingMenu(const ReadingMenu& menu);
