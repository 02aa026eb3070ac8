// The File Compare Menu: the TAR.EXE "-d" command over the stored files
// to process (fileSpec) and the per-run report options.
#include "reading_menu.h"
#include "shell/emit.h"
#include "shell/menus.h"
#include "shell/settings.h"

namespace {

void emitCompare() {
    emitCommand(true, tarProgram, "-d %s %s %s %s %s %s %s %s", blockingArg, settings.extendedAttributesOption,
                runProgressOption, runRecordNumbersOption, settings.timeStampsOption, tapeDirectoryArg, excludeArg,
                selectionArg);
}

const ReadingMenu compareMenuScreen = {
    "File Compare Menu",
    "7 - Continue with File Compare Function",
    "Enter your choice (1,3,4,5,6,7,0=Exit File Compare Function):",
    FileSpecUse::stored,
    emitCompare,
};

}  // namespace

void compareMenu() { runReadingMenu(compareMenuScreen); }
