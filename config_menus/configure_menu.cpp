// The Configure menu: the tool path, the editor, the configuration file in
// use, the three option menus, and the save on leaving.
#include <cstring>

#include "shell/console.h"
#include "shell/emit.h"
#include "shell/menus.h"
#include "shell/settings.h"
#include "shell/text.h"

namespace {

void fileMessage(const char* text) {
    showMessage(text, static_cast<int>(strlen(text)));
    pauseForKey();
}

void askToolPath() {
    const char* typed = promptLine("Enter new path to TAR.EXE and TAPE.EXE:");
    if (typed[0] == '\0') return;
    char path[sizeof settings.toolPath];
    if (!acceptToolPath(typed, path)) {
        pauseForKey();
        return;
    }
    if (strcmp(path, settings.toolPath) == 0) return;
    markSettingsChanged();
    copyText(settings.toolPath, sizeof settings.toolPath, path);
    deriveProgramPaths();
}

void askEditorPath() {
    const char* typed = promptLine("Enter drive/path/name of your editor:");
    if (typed[0] == '\0' || strcmp(typed, settings.editorPath) == 0) return;
    if (!copyText(settings.editorPath, sizeof settings.editorPath, typed)) return;
    markSettingsChanged();
}

// Why a configuration file could not be opened, with the settings kept.
const char* openFailure(APIRET rc) {
    switch (rc) {
    case ERROR_SHARING_VIOLATION: return "In use by another program, using current settings.";
    case ERROR_OPEN_FAILED: return "Not a regular file, using current settings.";
    default: return "File not found, using current settings.";
    }
}

// Reads the file named by configFileName over the record.  The read goes
// to a buffer of its own first, so a failed read leaves the settings whole;
// a short file replaces only as many leading bytes as it has.  Loaded
// fields are held to what could have been typed: one with a control
// character takes its default, and a tool path that could not have been
// typed leaves the one in force.
void loadConfigFile() {
    HFILE handle;
    if (APIRET rc = openSettingsForRead(configFileName, &handle)) {
        fileMessage(openFailure(rc));
        return;
    }
    Settings loaded{};
    ULONG actual = 0;
    if (DosRead(handle, &loaded, sizeof loaded, &actual) != NO_ERROR) {
        fileMessage("DosRead failed:");
        DosClose(handle);
        return;
    }
    Settings previous = settings;
    memcpy(&settings, &loaded, actual < sizeof settings ? actual : sizeof settings);
    sanitizeSettings(settings);
    refuseControlCharacters(settings);
    if (!toolPathUsable(settings.toolPath)) {
        copyText(settings.toolPath, sizeof settings.toolPath, previous.toolPath);
        fileMessage("The file's tool path cannot be used; the current one is kept.");
    }
    deriveProgramPaths();
    if (DosClose(handle) != NO_ERROR) fileMessage("DosClose failed:");
}

void askConfigFileName() {
    const char* typed = promptLine("Enter new configuration file name:");
    if (typed[0] == '\0' || strcmp(typed, configFileName) == 0) return;
    // Loaded, the script would become settings; saved to, it would lose
    // its commands.
    if (scriptMode == 1 && sameFile(typed, scriptFileHandle)) {
        errorTone();
        fileMessage("That is the .CMD file in use; the configuration file stays as it is.");
        return;
    }
    if (!copyText(configFileName, sizeof configFileName, typed)) return;
    markSettingsChanged();
    loadConfigFile();
}

void drawConfigureMenu() {
    drawMenuFrame("Configure KOVRANEX Menu");
    drawHeading();
    drawItem(4, "1 - Path to TAR.EXE and TAPE.EXE");
    drawValue(4, settings.toolPath);
    drawItem(5, "2 - Path to your editor");
    drawValue(5, settings.editorPath);
    drawItem(6, "3 - Configuration File Name");
    drawValue(6, configFileName);
    drawItem(7, "4 - Tape Format Options");
    drawItem(8, "5 - Progress Reporting Options");
    drawItem(9, "6 - Backup Options");
}

}  // namespace

void configureMenu() {
    do {
        drawConfigureMenu();
        switch (readMenuChoice("Enter your choice (1,2,3,4,5,6,0=Exit Configure):", true)) {
        case '1': askToolPath(); break;
        case '2': askEditorPath(); break;
        case '3': askConfigFileName(); break;
        case '4': openSubMenu(tapeFormatMenu); break;
        case '5': openSubMenu(reportOptionsMenu); break;
        case '6': openSubMenu(backupOptionsMenu); break;
        case '0': break;
        default: errorTone(); break;
        }
    } while (menuChoice[menuDepth] != '0');
    saveIfChanged();
}
