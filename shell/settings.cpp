// Loading, defaulting and saving the Settings record; the program paths and
// the per-run copies derived from it.
#include "settings.h"

#include <cstring>

#include "console.h"
#include "emit.h"
#include "text.h"

Settings settings;
int32_t settingsChanged;
char configFileName[32] = "KOVRANEX.CFG";

char tarProgram[32];
char tapeProgram[32];
char runProgressOption[3];
char runRecordNumbersOption[3];
char runFileSpec[31];
char runNoSubdirectoriesOption[3];
char runAbsolutePathsOption[3];

namespace {

template <size_t N>
void boundText(char (&field)[N]) {
    if (!memchr(field, '\0', N)) field[N - 1] = '\0';
}

template <size_t N>
void setText(char (&field)[N], const char* text) {
    copyText(field, N, text);
}

void askToolPath() {
    for (;;) {
        clearScreen();
        drawBanner();
        writeText(3, 0, "Enter path to QELM containing TAR.EXE and TAPE.EXE:", 51);
        placeCursor(5, 0);
        readLine();
        if (acceptToolPath(inputCopy, settings.toolPath)) return;
        pauseForKey();
    }
}

}  // namespace

void sanitizeSettings(Settings& s) {
    boundText(s.progressOption);
    boundText(s.recordNumbersOption);
    boundText(s.extendedAttributesOption);
    boundText(s.timeStampsOption);
    boundText(s.multiVolumeOption);
    boundText(s.tapeDirectoryOption);
    boundText(s.tapeDirectoryFile);
    boundText(s.dumpFile);
    boundText(s.blockSize);
    boundText(s.blockingFactor);
    boundText(s.compressOption);
    boundText(s.noSubdirectoriesOption);
    boundText(s.optionW);
    boundText(s.absolutePathsOption);
    boundText(s.optionG);
    boundText(s.optionGValue);
    boundText(s.fileSpec);
    boundText(s.toolPath);
    boundText(s.includeOption);
    boundText(s.includeListFile);
    boundText(s.excludeOption);
    boundText(s.excludeListFile);
    boundText(s.editorPath);
    if (s.backupProcedure < 0 || s.backupProcedure > 3) s.backupProcedure = 2;
}

bool acceptToolPath(const char* typed, char* result) {
    size_t length = strlen(typed);
    bool closed = length > 0 && typed[length - 1] == '\\';
    size_t needed = length + (closed ? 0 : 1);
    if (needed > toolPathLimit) {
        errorTone();
        showMessage("Path too long: at most 23 characters, the closing \\ included.", 62);
        return false;
    }
    memcpy(result, typed, length);
    if (!closed) result[length++] = '\\';
    result[length] = '\0';
    return true;
}

void setDefaultSettings() {
    settings = Settings{};
    setText(settings.progressOption, "-E");
    setText(settings.extendedAttributesOption, "-p");
    setText(settings.timeStampsOption, "-pp");
    setText(settings.multiVolumeOption, "-M");
    setText(settings.tapeDirectoryOption, "-D");
    setText(settings.tapeDirectoryFile, "C:\\TAR_TAPE.DIR");
    setText(settings.dumpFile, "C:\\TAR_TAPE.DMP");
    setText(settings.blockSize, "512");
    settings.backupProcedure = 2;
    setText(settings.optionW, "-W");
    setText(settings.absolutePathsOption, "-P");
    setText(settings.optionG, "-G");
    setText(settings.optionGValue, "i");
    setText(settings.fileSpec, "C:/");
    setText(settings.includeListFile, "C:\\FILELIST.INC");
    setText(settings.excludeListFile, "C:\\FILELIST.EXC");
}

APIRET openSettingsForRead(const char* name, HFILE* handle) {
    ULONG action = 0;
    return DosOpen(name, handle, &action, sizeof(Settings), FILE_NORMAL,
                   OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                   OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_NO_CACHE | OPEN_FLAGS_SEQUENTIAL |
                       OPEN_FLAGS_NOINHERIT | OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READONLY,
                   nullptr);
}

void loadSettings() {
    HFILE handle;
    if (openSettingsForRead(configFileName, &handle) == NO_ERROR) {
        ULONG actual = 0;
        DosRead(handle, &settings, sizeof settings, &actual);
        DosClose(handle);
        sanitizeSettings(settings);
        return;
    }
    setDefaultSettings();
    askToolPath();
    saveSettings();
}

APIRET writeSettingsFile(const char** failedStep) {
    HFILE handle;
    ULONG action = 0, actual = 0;
    APIRET rc = DosOpen(configFileName, &handle, &action, sizeof(Settings), FILE_ARCHIVED,
                        OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                        OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_NOINHERIT |
                            OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE,
                        nullptr);
    if (rc != NO_ERROR) {
        *failedStep = "DosOpen";
        return rc;
    }
    rc = DosWrite(handle, &settings, sizeof settings, &actual);
    if (rc == NO_ERROR && actual != sizeof settings) rc = ERROR_DISK_FULL;
    if (rc != NO_ERROR) {
        *failedStep = "DosWrite";
        DosClose(handle);  // the replacement is dropped: the old file stays whole
        return rc;
    }
    rc = DosClose(handle);
    if (rc != NO_ERROR) {
        *failedStep = "DosClose";
        return rc;
    }
    settingsChanged = 0;
    return NO_ERROR;
}

void saveSettings() {
    const char* step = "";
    APIRET rc = writeSettingsFile(&step);
    if (rc == NO_ERROR) return;
    formatText(execArgs, sizeof execArgs, "%s FAILED:  rc=%hu", step, static_cast<unsigned short>(rc));
    showMessage(execArgs, static_cast<int>(strlen(execArgs)));
    pauseForKey();
}

void deriveProgramPaths() {
    if (!formatText(tapeProgram, sizeof tapeProgram, "%sTAPE.EXE", settings.toolPath) ||
        !formatText(tarProgram, sizeof tarProgram, "%sTAR.EXE", settings.toolPath)) {
        // A tool path from a file written elsewhere that leaves no room:
        // run nothing rather than a cut path.
        tapeProgram[0] = tarProgram[0] = '\0';
    }
}

void copyRunOptions() {
    setText(runProgressOption, settings.progressOption);
    setText(runRecordNumbersOption, settings.recordNumbersOption);
    setText(runFileSpec, settings.fileSpec);
    setText(runNoSubdirectoriesOption, settings.noSubdirectoriesOption);
    setText(runAbsolutePathsOption, settings.absolutePathsOption);
}
