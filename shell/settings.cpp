// Loading, defaulting and saving the Settings record; the program paths and
// the per-run copies derived from it.
#include "settings.h"

#include <cstring>

#include "console.h"
#include "emit.h"
#include "text.h"

// Keeps one fixed-layout record in memory and moves it to and from the configuration file as raw
// bytes. On loading, the bytes are first made into bounded strings, then checked for control
// characters, and last for a usable tool path; without a file, defaults are set and the path is
// asked for. The textFields table drives the defaulting and both text checks. settingsChanged
// carries the need to save until a write succeeds. The program paths and run copies do not follow
// the record by themselves: deriveProgramPaths and copyRunOptions must be called after it changes.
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

// Offset and width come from the struct itself, so a resized field needs no edit in the table.
#define TEXT_FIELD(field, name, text) \
    { offsetof(Settings, field), sizeof Settings::field, name, text }

// A text field left out of this table gets no default and no check on loading. Too few rows would
// still compile and leave null texts at the end, so textFieldCount must match.
const TextField textFields[textFieldCount] = {
    TEXT_FIELD(progressOption, "Level of progress reporting", "-E"),
    TEXT_FIELD(recordNumbersOption, "Print Record Numbers", ""),
    TEXT_FIELD(extendedAttributesOption, "Include EAs, Hidden, and System Files", "-p"),
    TEXT_FIELD(timeStampsOption, "Save Created/Accessed Time Stamps", "-pp"),
    TEXT_FIELD(multiVolumeOption, "Allow Multi-volume archives", "-M"),
    TEXT_FIELD(tapeDirectoryOption, "Create/Maintain a Tape Directory File", "-D"),
    TEXT_FIELD(tapeDirectoryFile, "Tape Directory File Name", "C:\\TAR_TAPE.DIR"),
    TEXT_FIELD(dumpFile, "Dump File Name", "C:\\TAR_TAPE.DMP"),
    TEXT_FIELD(blockSize, "Tape Blocksize", "512"),
    TEXT_FIELD(blockingFactor, "Blocking factor for tape archive", ""),
    TEXT_FIELD(compressOption, "Compress Archive", ""),
    TEXT_FIELD(noSubdirectoriesOption, "Process Subdirectories", ""),
    TEXT_FIELD(optionW, "option -W", "-W"),
    TEXT_FIELD(absolutePathsOption, "Preserve Absolute Paths", "-P"),
    TEXT_FIELD(optionG, "option -G", "-G"),
    TEXT_FIELD(optionGValue, "option -G value", "i"),
    TEXT_FIELD(fileSpec, "File Specification", "C:/"),
    TEXT_FIELD(toolPath, "Path to TAR.EXE and TAPE.EXE", ""),
    TEXT_FIELD(includeOption, "Include only certain files", ""),
    TEXT_FIELD(includeListFile, "Files to process are in", "C:\\FILELIST.INC"),
    TEXT_FIELD(excludeOption, "Exclude certain files", ""),
    TEXT_FIELD(excludeListFile, "Files to exclude are in", "C:\\FILELIST.EXC"),
    TEXT_FIELD(editorPath, "Path to your editor", ""),
};

#undef TEXT_FIELD

const char* const procedureTexts[4] = {
    "Based on date: First, Incremental, (...)",
    "Based on date: First, Second, (...)",
    "Based on archive bit: First, Incremental, (...)",
    "Based on archive bit: First, Second, (...)",
};

namespace {

// Index into procedureTexts: archive bit, first and incremental.
constexpr int32_t defaultProcedure = 2;

char* fieldOf(Settings& record, const TextField& field) { return reinterpret_cast<char*>(&record) + field.offset; }

void showAndPause(const char* text) {
    showMessage(text, static_cast<int>(strlen(text)));
    pauseForKey();
}

// An array, not a pointer, so that sizeof gives the text length. The 23 is toolPathLimit, 32 - 1 -
// 8, and must be changed with it.
const char pathTooLong[] = "Path too long: at most 23 characters, the closing \\ included.";

// The question of a first start; a loaded tool path that is too long is
// named first, with the message a typed one gets.
void askToolPath(bool loadedTooLong) {
    // Leaves only with an accepted path. The message about a loaded path comes once, then the
    // screen is redrawn for the question.
    for (;;) {
        clearScreen();
        drawBanner();
        writeText(3, 0, "Enter path to QELM containing TAR.EXE and TAPE.EXE:", 51);
        if (loadedTooLong) {
            loadedTooLong = false;
            showAndPause(pathTooLong);
            continue;
        }
        placeCursor(5, 0);
        readLine();
        if (acceptToolPath(inputCopy, settings.toolPath)) return;
        pauseForKey();
    }
}

// Tries a DosOpen again while another program holds the file, for a few
// seconds: longer than any save of another copy takes.
template <typename Open>
APIRET waitingForLock(Open open) {
    // Tries at 0, 50, 100 and so on up to 3000 ms: 61 tries with 60 sleeps. Errors other than a
    // sharing violation return at once, and the last violation is returned as it is.
    for (ULONG waited = 0;; waited += lockPollMilliseconds) {
        APIRET rc = open();
        if (rc != ERROR_SHARING_VIOLATION || waited >= lockWaitMilliseconds) return rc;
        DosSleep(lockPollMilliseconds);
    }
}

// A configuration file that is there but cannot be used at start: said,
// and left as it is.
void refuseStart(APIRET rc) {
    clearScreen();
    drawBanner();
    formatText(execArgs, sizeof execArgs, "%s: %s; it is left as it is.", configFileName, platformErrorText(rc));
    showAndPause(execArgs);
}

}  // namespace

void sanitizeSettings(Settings& s) {
    for (const auto& field : textFields) {
        char* text = fieldOf(s, field);
        // A 3-byte field holding "abc" without a NUL becomes "ab"; later strlen and %s calls rely
        // on this end.
        if (!memchr(text, '\0', field.width)) text[field.width - 1] = '\0';
    }
    if (s.backupProcedure < 0 || s.backupProcedure > 3) s.backupProcedure = defaultProcedure;
}

// Needs sanitizeSettings first, because the scan runs to the NUL and would otherwise leave the
// field.
int refuseControlCharacters(Settings& s) {
    int refused = 0;
    for (const auto& field : textFields) {
        char* text = fieldOf(s, field);
        bool control = false;
        // The cast keeps bytes from 0x80 up out of the control range: 0xE9 as a signed char would
        // be -23, below 0x20.
        for (const char* p = text; *p; ++p)
            if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) control = true;
        if (!control) continue;
        // Clears the whole field, so nothing of the old text remains behind a shorter default when
        // the record is saved.
        memset(text, 0, field.width);
        copyText(text, field.width, field.defaultText);
        formatText(execArgs, sizeof execArgs, "Control character in \"%s\": default used.", field.name);
        showAndPause(execArgs);
        ++refused;
    }
    return refused;
}

bool toolPathUsable(const char* path) { return path[0] != '\0' && strlen(path) <= toolPathLimit; }

// "K:\KIT" needs 7 characters and becomes "K:\KIT\". A text of 23 characters passes only if it
// already ends in "\", since adding one makes 24. An empty text becomes "\" alone. The result is
// untouched on refusal and must otherwise have room for 24 bytes.
bool acceptToolPath(const char* typed, char* result) {
    size_t length = strlen(typed);
    bool closed = length > 0 && typed[length - 1] == '\\';
    size_t needed = length + (closed ? 0 : 1);
    if (needed > toolPathLimit) {
        errorTone();
        showMessage(pathTooLong, sizeof pathTooLong - 1);
        return false;
    }
    memcpy(result, typed, length);
    if (!closed) result[length++] = '\\';
    result[length] = '\0';
    return true;
}

void setDefaultSettings() {
    // Zeroes the reserved bytes and the field tails too, as the record is written to the file
    // whole.
    settings = Settings{};
    for (const auto& field : textFields) copyText(fieldOf(settings, field), field.width, field.defaultText);
    settings.backupProcedure = defaultProcedure;
}

// A missing file is an error here and is not created, which is how loadSettings recognises a first
// start.
APIRET openSettingsForRead(const char* name, HFILE* handle) {
    return waitingForLock([&] {
        ULONG action = 0;
        return DosOpen(name, handle, &action, sizeof(Settings), FILE_NORMAL,
                       OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                       OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_NO_CACHE | OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_NOINHERIT |
                           OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READONLY,
                       nullptr);
    });
}

bool loadSettings() {
    HFILE handle;
    APIRET rc = openSettingsForRead(configFileName, &handle);
    // These two errors must not fall through to the first-start path below, which would save
    // defaults over a file that exists.
    if (rc == ERROR_SHARING_VIOLATION || rc == ERROR_OPEN_FAILED) {
        refuseStart(rc);
        return false;
    }
    if (rc == NO_ERROR) {
        ULONG actual = 0;
        DosRead(handle, &settings, sizeof settings, &actual);
        DosClose(handle);
        // Must come before the checks below, which treat the fields as NUL-terminated strings.
        sanitizeSettings(settings);
        // The replaced values reach the file only at the next save point; nothing is written here.
        if (refuseControlCharacters(settings) > 0) settingsChanged = 1;
        if (!toolPathUsable(settings.toolPath)) {
            askToolPath(settings.toolPath[0] != '\0');
            settingsChanged = 1;
        }
        return true;
    }
    setDefaultSettings();
    askToolPath(false);
    // A first save that fails is tried again at the next save point.
    settingsChanged = 1;
    saveSettings();
    return true;
}

// failedStep is set before every return but has meaning only when the result is an error.
// "DosOpen" also stands for the refusal to overwrite the open script.
APIRET writeSettingsFile(const char** failedStep) {
    *failedStep = "DosOpen";
    // The script being written keeps its one role.
    if (scriptMode == 1 && sameFile(configFileName, scriptFileHandle)) return ERROR_SHARING_VIOLATION;
    HFILE handle;
    ULONG action = 0, actual = 0;
    APIRET rc = waitingForLock([&] {
        return DosOpen(configFileName, &handle, &action, sizeof(Settings), FILE_ARCHIVED,
                       OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                       OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_NOINHERIT |
                           OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE,
                       nullptr);
    });
    if (rc != NO_ERROR) return rc;
    rc = DosWrite(handle, &settings, sizeof settings, &actual);
    // A record cut short by a full disk counts as an error, so it is dropped like any failed
    // write.
    if (rc == NO_ERROR && actual != sizeof settings) rc = ERROR_DISK_FULL;
    if (rc != NO_ERROR) {
        *failedStep = "DosWrite";
        DosClose(handle);  // the replacement is dropped: the old file stays whole
        return rc;
    }
    // An error on closing also fails the save: settingsChanged keeps its value, and a pending
    // change is tried again later.
    rc = DosClose(handle);
    if (rc != NO_ERROR) {
        *failedStep = "DosClose";
        return rc;
    }
    settingsChanged = 0;
    return NO_ERROR;
}

// The message is built in execArgs, so an argument block waiting there would be lost; save before
// buildBlock or after the run.
void saveSettings() {
    const char* step = "";
    APIRET rc = writeSettingsFile(&step);
    if (rc == NO_ERROR) return;
    formatText(execArgs, sizeof execArgs, "%s FAILED:  rc=%hu (%s)", step, static_cast<unsigned short>(rc),
               platformErrorText(rc));
    showAndPause(execArgs);
}

void markSettingsChanged() {
    settingsChanged = 1;
    successTone();
}

void saveIfChanged() {
    if (settingsChanged == 1) saveSettings();
}

// Call again whenever settings.toolPath changes. A path of 23 characters plus "TAPE.EXE" makes 31
// and fills the 32 bytes with its NUL. If either name does not fit, both are emptied, and
// runProgram then reports that no program file is named.
void deriveProgramPaths() {
    if (!formatText(tapeProgram, sizeof tapeProgram, "%sTAPE.EXE", settings.toolPath) ||
        !formatText(tarProgram, sizeof tarProgram, "%sTAR.EXE", settings.toolPath)) {
        // A tool path that leaves no room: run nothing rather than a cut path.
        tapeProgram[0] = tarProgram[0] = '\0';
    }
}

// The copies are separate storage: a value changed for one run does not reach the record or the
// file, and calling this again puts the stored values back.
void copyRunOptions() {
    copyText(runProgressOption, sizeof runProgressOption, settings.progressOption);
    copyText(runRecordNumbersOption, sizeof runRecordNumbersOption, settings.recordNumbersOption);
    copyText(runFileSpec, sizeof runFileSpec, settings.fileSpec);
    copyText(runNoSubdirectoriesOption, sizeof runNoSubdirectoriesOption, settings.noSubdirectoriesOption);
    copyText(runAbsolutePathsOption, sizeof runAbsolutePathsOption, settings.absolutePathsOption);
}
