// The backup options menu: the stored backup procedure and the dump file
// name, with its current values at column 30.
#include <cstring>

#include "shell/console.h"
#include "shell/menus.h"
#include "shell/settings.h"
#include "shell/text.h"

namespace {

constexpr int backupValueColumn = 30;

// Each label is four characters long, matching the length given to writeText, so one drawn at
// column 4 ends where the procedure's text starts, at column 8.
const char* const procedureKeys[4] = {"1 - ", "2 - ", "3 - ", "4 - "};

// Loading keeps the procedure within the table; anything else shows nothing.
const char* procedureText() {
    int32_t procedure = settings.backupProcedure;
    return procedure >= 0 && procedure < 4 ? procedureTexts[procedure] : "";
}

void askProcedure() {
    writeText(questionRow, 0, "Select Backup Procedure:", 24);
    for (int i = 0; i < 4; ++i) {
        writeText(questionRow + 1 + i, 4, procedureKeys[i], 4);
        writeText(questionRow + 1 + i, 8, procedureTexts[i]);
    }
    char key = readChoice(questionRow, 26, "1234", choice4Message, 39);
    // Zero has to leave here: the subtraction below would turn it into -49, which procedureText
    // shows as blank.
    if (key == 0) return;
    // The keys count from 1 and the table from 0, so '3' stores 2.
    int32_t procedure = key - '1';
    // Choosing the current procedure again does not mark the settings as changed.
    if (settings.backupProcedure == procedure) return;
    settings.backupProcedure = procedure;
    markSettingsChanged();
}

// An empty line keeps the present name, so it cannot be cleared here; the settings are marked
// changed only once copyText has succeeded.
void askDumpFile() {
    const char* typed = promptLine("Enter new Dump File Name:");
    if (typed[0] == '\0' || strcmp(typed, settings.dumpFile) == 0) return;
    if (!copyText(settings.dumpFile, sizeof settings.dumpFile, typed)) return;
    markSettingsChanged();
}

}  // namespace

void backupOptionsMenu() {
    // Each pass redraws the whole menu, so a value just changed shows at once.
    do {
        drawMenuFrame("Backup Options");
        drawHeading(backupValueColumn);
        drawItem(4, "1 - Backup Procedure");
        drawValue(4, procedureText(), backupValueColumn);
        drawItem(5, "2 - Dump File Name");
        drawValue(5, settings.dumpFile, backupValueColumn);
        switch (readMenuChoice("Enter your choice (1,2,0=Exit Configure Backup Options):", false)) {
        case '1': askProcedure(); break;
        case '2': askDumpFile(); break;
        case '0': break;
        default: errorTone(); break;
        }
    } while (menuChoice[menuDepth] != '0');
}
