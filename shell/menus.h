// The menus the main menu opens, and the sub-menus they open.
#pragma once

void mainMenu();
void configureMenu();
void tapeFormatMenu();
void reportOptionsMenu();
void runReportOptionsMenu();
void backupOptionsMenu();
void createMenu();
void tableOfContentsMenu();
void compareMenu();
void randomExtractMenu();
void sequentialExtractMenu();
void tapeUtilityMenu();

// Runs a sub-menu one level deeper, so its path shows the key that led to it.
void openSubMenu(void (*menu)());
