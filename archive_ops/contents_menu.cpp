// The Table of Contents Menu: the TAR.EXE "-t" command over the per-run
// files to process (runFileSpec) and report options.
#include "reading_menu.h"
#include "shell/emit.h"
#include "shell/menus.h"
#include "shell/settings.h"

namespace {

void emitTableOfContents() {
    emitCommand(true, tarProgram, "-t %s %s %s %s %s %s %s %s %s", blockingArg, settings.extendedAttributesOption,
                runProgressOption, runRecordNumbersOption, settings.multiVolumeOption, tapeDirectoryArg,
                runAbsolutePathsOption, excludeArg, selectionArg);
}

const ReadingMenu contentsMenu = {
    "Table of Contents Menu",
    "7 - Continue with Table of Contents Function",
    "Enter your choice (1,3,4,5,6,7,0=Exit Table of Contents Function):",
    FileSpecUse::perRun,
    emitTableOfContents,
};

}  // namespace

void tableOfContentsMenu() { runReadingMenu(contentsMenu); }
