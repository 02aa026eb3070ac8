// The Random (QFA) and Sequential File Extract Menus: one menu in two
// variants, with the file selection, the per-run subdirectories, path and
// report options, and the TAR.EXE "-x" command, redirected on request.
#include <cstdio>
#include <iterator>

#include "archive_ops/file_selection.h"
#include "redirection.h"
#include "shell/console.h"
#include "shell/emit.h"
#include "shell/kit_words.h"
#include "shell/menus.h"
#include "shell/settings.h"
#include "shell/shared_questions.h"
#include "shell/text.h"

namespace {

// Where the two variants differ.
struct ExtractVariant {
    const char* title;
    // The command's fields in order, blank-separated and each as it stands;
    // the random variant passes the tape directory as its sixth.
    const char* const* fields;
    // The list is reached through a pointer, which has lost its length, so joinFields depends on
    // this count to stop.
    int fieldCount;
};

// Holds the addresses of the buffers, not their text: what goes into the command is whatever they
// contain when joinFields runs. The order here is the order on the command line.
const char* const randomFields[] = {
    blockingArg,
    settings.extendedAttributesOption,
    runNoSubdirectoriesOption,
    runProgressOption,
    runRecordNumbersOption,
    tapeDirectoryArg,
    runAbsolutePathsOption,
    settings.timeStampsOption,
    excludeArg,
    selectionArg,
};

const char* const sequentialFields[] = {
    blockingArg,
    settings.extendedAttributesOption,
    runNoSubdirectoriesOption,
    runProgressOption,
    runRecordNumbersOption,
    runAbsolutePathsOption,
    settings.timeStampsOption,
    excludeArg,
    selectionArg,
};

const ExtractVariant randomVariant = {"Random (QFA) File Extract Menu", randomFields,
                                      static_cast<int>(std::size(randomFields))};
const ExtractVariant sequentialVariant = {"Sequential File Extract Menu", sequentialFields,
                                          static_cast<int>(std::size(sequentialFields))};

// Room for every field at its largest, each with the blank before the next.
char commandFields[sizeof blockingArg + sizeof Settings::extendedAttributesOption + sizeof runNoSubdirectoriesOption +
                   sizeof runProgressOption + sizeof runRecordNumbersOption + sizeof tapeDirectoryArg +
                   sizeof runAbsolutePathsOption + sizeof Settings::timeStampsOption + sizeof excludeArg +
                   sizeof selectionArg];

// Empty fields still add their blank, so "a", "" and "b" become "a  b". The commandFields array
// must have room for every field listed in either variant: snprintf returns the length it wanted,
// not what it wrote, so after a cut used would point past the end and the remaining size would
// wrap around. A field added to a list therefore needs its size added to the array too.
void joinFields(const ExtractVariant& variant) {
    size_t used = 0;
    commandFields[0] = '\0';
    for (int i = 0; i < variant.fieldCount; ++i) {
        int n = snprintf(commandFields + used, sizeof commandFields - used, i == 0 ? "%s" : " %s", variant.fields[i]);
        if (n > 0) used += static_cast<size_t>(n);
    }
}

void drawExtractMenu(const ExtractVariant& variant) {
    drawMenuFrame(variant.title);
    drawHeading();
    drawFileSelectionItems(FileSpecUse::perRun);
    drawItem(9, "6 - Process Subdirectories");
    // The option is stored in the negative: when it is on, subdirectories are left out and the
    // menu shows NO. The blank pads the text to the three characters written.
    writeText(9, valueColumn, isOn(runNoSubdirectoriesOption, noSubdirectoriesWord) ? "NO " : "YES", 3);
    drawItem(10, "7 - Absolute Path/Redirection");
    if (isOn(runAbsolutePathsOption, absolutePathsWord))
        writeText(10, valueColumn, "Absolute Path", 13);
    else
        writeText(10, valueColumn, "Redirection", 11);
    drawItem(11, "8 - Progress Reporting Options");
    drawItem(12, "9 - Continue with File Extract Function");
}

// Y clears the option and N sets it, because the word stored is the one that turns subdirectories
// off.
void askRunSubdirectories() {
    switch (askSubdirectories()) {
    case 'Y': switchOff(runNoSubdirectoriesOption); break;
    case 'N': copyText(runNoSubdirectoriesOption, sizeof runNoSubdirectoriesOption, noSubdirectoriesWord); break;
    default: break;
    }
}

void askAbsolutePaths() {
    switch (askYesNo("Restore to Absolute Paths?  (Y/N):", 34, "Y - YES, restore to absolute paths.",
                     "N - NO, redirect restore to alternate path.")) {
    case 'Y': copyText(runAbsolutePathsOption, sizeof runAbsolutePathsOption, absolutePathsWord); break;
    case 'N': switchOff(runAbsolutePathsOption); break;
    default: break;
    }
}

// The script line keeps three blanks before its line end; run, they make
// no argument word.
void emitExtract(const ExtractVariant& variant) {
    joinFields(variant);
    // The joined fields go in as an argument, not as the format, so a percent sign in a file name
    // is kept as text.
    emitCommand(true, tarProgram, "-x %s   ", commandFields);
}

// Runs one extraction from the choices made in the menu. The arguments are assembled before
// emitExtract reads their buffers, and the redirection is set up before the command and undone
// after it.
void extract(const ExtractVariant& variant) {
    saveIfChanged();
    assembleArguments(runFileSpec);
    // An empty option means redirection, the same state that N leaves in askAbsolutePaths.
    bool redirected = runAbsolutePathsOption[0] == '\0';
    Redirection place = redirected ? setUpRedirection() : Redirection::ready;
    // A refusal returns without a restore or a pause and leaves the menu open. A result that is
    // neither refused nor ready skips the command, yet still goes through the restore, the pause
    // and the closing of the menu.
    if (place == Redirection::refused) return;
    if (place == Redirection::ready) {
        clearScreen();
        emitExtract(variant);
    }
    if (redirected) restoreRedirection();
    pauseForKey();
    // Ends the loop in extractMenu, which tests this entry after the call returns.
    menuChoice[menuDepth] = '0';
}

void extractMenu(const ExtractVariant& variant) {
    menuChoice[menuDepth] = '9';
    do {
        drawExtractMenu(variant);
        char key = readMenuChoice("Enter your choice (1,2,4,5,6,7,8,9,0=Exit File Extract Function):", true);
        // The shared file selection items get the key first; a true result means it was dealt
        // with, and the switch below must not sound the error tone for it.
        if (runFileSelectionItem(key, FileSpecUse::perRun)) continue;
        switch (key) {
        case '6': askRunSubdirectories(); break;
        case '7': askAbsolutePaths(); break;
        case '8': openSubMenu(runReportOptionsMenu); break;
        case '9': extract(variant); break;
        case '0': break;
        default: errorTone(); break;
        }
    } while (menuChoice[menuDepth] != '0');
    // Reached both by '0' and after an extraction; extract has by then saved once already, before
    // its command.
    saveIfChanged();
}

}  // namespace

// Both entries run the same code; the variant passed decides the title and whether the tape
// directory argument is in the command.
void randomExtractMenu() { extractMenu(randomVariant); }
void sequentialExtractMenu() { extractMenu(sequentialVariant); }
