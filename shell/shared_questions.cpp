// The subdirectories question and the tape directory file erase.
#include "shared_questions.h"

#include "console.h"
#include "emit.h"
#include "kit_words.h"
#include "settings.h"
#include "text.h"

// Asks the subdirectories question and offers to erase the tape directory file, at once or as a
// script line, depending on scriptMode.
char askSubdirectories() {
    return askYesNo("Do you want to process subdirectories?  (Y/N):", 46, "Y - YES, process subdirectories",
                    "N - NO, do not process subdirectories");
}

bool offerDirectoryFileErase(int row) {
    if (!isOn(settings.tapeDirectoryOption, tapeDirectoryWord)) return true;
    if (!askConfirm("Erase the tape directory file also???  (Y/N)", row)) return true;
    if (scriptMode == 1) return writeScriptLine("ERASE %s\r\n", settings.tapeDirectoryFile);
    // The result is not looked at: a file that cannot be deleted does not hold back the command
    // that follows.
    DosDelete(settings.tapeDirectoryFile);
    return true;
}
