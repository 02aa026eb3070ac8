// The five file selection items of the operation menus, their dialogs, the
// offer to edit a list file, and the four TAR.EXE argument strings.
#include "file_selection.h"

#include <cstring>

#include "shell/console.h"
#include "shell/emit.h"
#include "shell/kit_words.h"
#include "shell/settings.h"
#include "shell/text.h"

// Handles the file selection part of an operation menu: it draws five items, runs the dialog
// behind each one, and turns the resulting settings into argument text. The dialogs write to the
// shared settings and mark them changed only when a text really differs; the per-run file
// specification is the exception and is never marked. The four buffers here are filled by
// assembleArguments, which has to run before a menu emits its command, since they don't follow
// later edits by themselves.
char blockingArg[35];
char tapeDirectoryArg[35];
char selectionArg[35];
char excludeArg[35];

namespace {

const char* const itemTexts[5] = {
    "1 - File Specification",    "2 - Include only certain files", "3 - Files to process are in",
    "4 - Exclude certain files", "5 - Files to exclude are in",
};

// A stored text takes a new value: only a different text is a change.
template <size_t N>
void changeSetting(char (&field)[N], const char* value) {
    // Retyping the current value leaves the settings unmarked, so it gives no reason to save them.
    if (strcmp(field, value) == 0) return;
    if (!copyText(field, N, value)) return;
    markSettingsChanged();
}

// Y stores the option word, N empties the field; a wrong key changes nothing.
void askSwitch(const char* question, const char* yesLine, const char* noLine, char (&field)[3], const char* word) {
    char key = askYesNo(question, static_cast<int>(strlen(question)), yesLine, noLine);
    if (key == 'Y') changeSetting(field, word);
    if (key == 'N') changeSetting(field, "");
}

// An empty answer keeps the stored name but still leads to the edit offer, so the current list can
// be edited without retyping its name.
template <size_t N>
void editListFile(const char* prompt, char (&field)[N], bool upper) {
    const char* typed = promptLine(prompt);
    if (typed[0] != '\0') {
        // upperCase works in place and the typed text is const, hence the local copy.
        char name[sizeof inputCopy];
        copyText(name, sizeof name, typed);
        if (upper) upperCase(name);
        changeSetting(field, name);
    }
    offerListEdit(field);
}

}  // namespace

void editFileSpec() {
    const char* typed = promptLine("Enter File Specification:");
    if (typed[0] != '\0') changeSetting(settings.fileSpec, typed);
}

// Changes runFileSpec alone and doesn't mark the settings as changed, unlike editFileSpec.
void editRunFileSpec() {
    const char* typed = promptLine("Enter File Specification:");
    if (typed[0] != '\0') copyText(runFileSpec, sizeof runFileSpec, typed);
}

void askInclude() {
    askSwitch("Include only certain files?  (Y/N):", "Y - YES, include only certain files.",
              "N - NO, include files indicated by filespec.", settings.includeOption, includeWord);
}

void askExclude() {
    askSwitch("Exclude certain files?  (Y/N):", "Y - YES, exclude certain files.", "N - NO, do not exclude files.",
              settings.excludeOption, excludeWord);
}

void editIncludeListFile() {
    editListFile("File containing names of files to include:", settings.includeListFile, true);
}

void editExcludeListFile() {
    editListFile("File containing names of files to exclude:", settings.excludeListFile, false);
}

void offerListEdit(const char* listFile) {
    // No offer is made in script mode or while no list file is named.
    if (scriptMode != 0 || listFile[0] == '\0') return;
    char question[sizeof "Edit  (Y/N)?" + sizeof inputCopy];
    if (!formatText(question, sizeof question, "Edit %s (Y/N)?", listFile)) return;
    if (!askConfirm(question, 17)) return;
    clearScreen();
    runEditor(listFile);
    // Reached whether or not the editor ran, so a message from runEditor also waits for a key.
    pauseForKey();
}

void runEditor(const char* listFile) {
    // The editor is no kit program: it knows nothing of our drive letters,
    // so it is given the file as the host names it.
    char hostFile[sizeof execArgs];
    APIRET rc = DosQueryPathInfo(listFile, FIL_QUERYFULLNAME, hostFile, sizeof hostFile);
    if (rc != NO_ERROR) {
        // execArgs serves as the message buffer here; no program is started on this path, so its
        // contents aren't needed as arguments.
        formatText(execArgs, sizeof execArgs, "Cannot edit %s: %s", listFile, platformErrorText(rc));
        showMessage(execArgs, static_cast<int>(strlen(execArgs)));
        return;
    }
    // The argument text is split at blanks: a blank would cut the name.
    if (strchr(hostFile, ' ')) {
        // 71 is the length of this text and must change with it.
        showMessage("The list file's host path holds a blank; the editor cannot be given it.", 71);
        return;
    }
    if (buildBlock(settings.editorPath, hostFile)) runProgram(settings.editorPath, execArgs);
}

// Every call rewrites all four strings, emptying those whose option is off, so nothing remains
// from an earlier command. A blocking factor of "20" gives "-b 20".
void assembleArguments(const char* fileSpecText) {
    if (settings.blockingFactor[0] != '\0')
        formatText(blockingArg, sizeof blockingArg, "-b %s", settings.blockingFactor);
    else
        blockingArg[0] = '\0';

    if (isOn(settings.tapeDirectoryOption, tapeDirectoryWord))
        formatText(tapeDirectoryArg, sizeof tapeDirectoryArg, "%s %s", settings.tapeDirectoryOption,
                   settings.tapeDirectoryFile);
    else
        tapeDirectoryArg[0] = '\0';

    // The include list takes the place of the file specification: with the option on, fileSpecText
    // is ignored. A specification that copyText refuses leaves the argument empty.
    if (isOn(settings.includeOption, includeWord))
        formatText(selectionArg, sizeof selectionArg, "%s %s", settings.includeOption, settings.includeListFile);
    else if (!copyText(selectionArg, sizeof selectionArg, fileSpecText))
        selectionArg[0] = '\0';

    if (isOn(settings.excludeOption, excludeWord))
        formatText(excludeArg, sizeof excludeArg, "%s %s", settings.excludeOption, settings.excludeListFile);
    else
        excludeArg[0] = '\0';
}

void drawFileSelectionItems(FileSpecUse use) {
    // Item i + 1 goes on row 4 + i, so the fixed rows below must keep the order of itemTexts.
    for (int i = 0; i < 5; ++i) drawItem(4 + i, itemTexts[i]);
    drawValue(4, use == FileSpecUse::stored ? settings.fileSpec : runFileSpec);
    drawSwitch(5, isOn(settings.includeOption, includeWord));
    drawValue(6, settings.includeListFile);
    drawSwitch(7, isOn(settings.excludeOption, excludeWord));
    drawValue(8, settings.excludeListFile);
}

// True means the key was one of these items, not that a value changed; on false the calling menu
// interprets the key itself, as createMenu does for 6, 7, 8 and 0.
bool runFileSelectionItem(char key, FileSpecUse use) {
    switch (key) {
    case '1': use == FileSpecUse::stored ? editFileSpec() : editRunFileSpec(); return true;
    case '2': askInclude(); return true;
    case '3': editIncludeListFile(); return true;
    case '4': askExclude(); return true;
    case '5': editExcludeListFile(); return true;
    default: return false;
    }
}
