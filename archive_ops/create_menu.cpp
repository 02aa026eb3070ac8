// The Create Archive Menu: the file selection, the subdirectories switch,
// the generation of the backup cycle, the offer to erase the tape, and the
// TAR.EXE "-c" command.
#include <cstring>

#include "file_selection.h"
#include "shell/console.h"
#include "shell/emit.h"
#include "shell/kit_words.h"
#include "shell/menus.h"
#include "shell/settings.h"
#include "shell/shared_questions.h"
#include "shell/text.h"

namespace {

// Indexed by backup procedure x 2 + generation choice.
const char generationOptions[8][20] = {
    "-G f",
    "-G i",  // 0: by date, first / incremental
    "-G f",
    "-G s",  // 1: by date, first / second
    "--reset-archive",
    "--archive",  // 2: by archive bit, first / incremental
    "--reset-archive",
    "--archive-only",  // 3: by archive bit, first / second
};

struct Procedure {
    const char* secondAnswer;  // answer 2 of the generation question, and the remark beside it
    const char* secondRemark;
    const char* secondValue;  // item 7 after answer 2, 11 cells
    bool dumpFile;            // "-g" and the dump file follow the option
};

const Procedure procedures[4] = {
    {"2 - Incremental", "(Archive files changed since last backup)", "Incremental", true},
    {"2 - Second Generation", "(Archive files changed since First Gen)", "Second     ", true},
    {"2 - Incremental", "(Archive files changed since last backup)", "Incremental", false},
    {"2 - Second Generation", "(Archive files changed since First Gen)", "Second     ", false},
};

// The option, " -g " and a 30-character dump file name.
char generationArg[sizeof generationOptions[0] + 4 + sizeof Settings::dumpFile];

// Loading keeps the procedure within 0 to 3; anything else is taken as the
// default, so no table is read out of its bounds.
int currentProcedure() {
    int32_t p = settings.backupProcedure;
    return p >= 0 && p <= 3 ? p : 2;
}

void drawCreateMenu(int generationChoice) {
    drawMenuFrame("Create Archive Menu");
    drawFileSelectionItems(FileSpecUse::stored);
    drawItem(9, "6 - Process Subdirectories");
    writeText(9, valueColumn, isOn(settings.noSubdirectoriesOption, noSubdirectoriesWord) ? "NO " : "YES", 3);
    drawItem(10, "7 - Generation type");
    writeText(10, valueColumn, generationChoice == 0 ? "First      " : procedures[currentProcedure()].secondValue, 11);
    drawItem(11, "8 - Continue with Create Function");
}

void askSubdirectoriesOption() {
    char key = askSubdirectories();
    char* field = settings.noSubdirectoriesOption;
    const char* value;
    if (key == 'Y')
        value = "";
    else if (key == 'N')
        value = noSubdirectoriesWord;
    else
        return;
    if (strcmp(field, value) == 0) return;
    copyText(field, sizeof settings.noSubdirectoriesOption, value);
    markSettingsChanged();
}

void askGeneration(int& generationChoice) {
    const Procedure& procedure = procedures[currentProcedure()];
    writeText(16, 0, "The procedure currently being requested is ...");
    writeText(17, 8, procedureTexts[currentProcedure()]);
    writeText(19, 0, "Enter Type of Generation to be produced:");
    writeText(20, 4, "1 - First Generation");
    writeText(20, 30, "(Archive all files)");
    writeText(21, 4, procedure.secondAnswer);
    writeText(21, 30, procedure.secondRemark);
    switch (readChoice(19, 42, "12", choice2Message, 28)) {
    case '1': generationChoice = 0; break;
    case '2': generationChoice = 1; break;
    default: break;
    }
}

void buildGenerationArg(int generationChoice) {
    int procedure = currentProcedure();
    const char* option = generationOptions[procedure * 2 + (generationChoice ? 1 : 0)];
    if (procedures[procedure].dumpFile)
        formatText(generationArg, sizeof generationArg, "%s -g %s", option, settings.dumpFile);
    else
        copyText(generationArg, sizeof generationArg, option);
}

// Erases the tape, and the tape directory file with it if the user wants,
// before the archive is written; false when a script line of it could not
// be written, so the archive must not follow.
bool offerErase() {
    if (!askConfirm("TAR normally will append.  Erase the tape first (Y/N)?", 17)) {
        clearScreen();
        return true;
    }
    if (!offerDirectoryFileErase(18)) return false;
    if (scriptMode == 0) clearScreen();
    return emitCommand(false, tapeProgram, "%s", tapeEraseWord);
}

void emitCreate() {
    const Settings& s = settings;
    emitCommand(true, tarProgram, "-c %s %s %s %s %s %s %s %s %s %s %s %s %s", blockingArg, s.compressOption,
                s.extendedAttributesOption, s.noSubdirectoriesOption, s.progressOption, s.recordNumbersOption,
                s.multiVolumeOption, tapeDirectoryArg, generationArg, s.absolutePathsOption, s.timeStampsOption,
                excludeArg, selectionArg);
}

void createArchive(int generationChoice) {
    saveIfChanged();
    assembleArguments(settings.fileSpec);
    buildGenerationArg(generationChoice);
    if (offerErase()) emitCreate();
    pauseForKey();
    menuChoice[menuDepth] = '0';
}

}  // namespace

void createMenu() {
    int generationChoice = 0;
    do {
        drawCreateMenu(generationChoice);
        char key = readMenuChoice("Enter your choice (1,2,3,4,5,6,7,8,0=Exit Create Function):", true);
        if (runFileSelectionItem(key, FileSpecUse::stored)) continue;
        switch (key) {
        case '6': askSubdirectoriesOption(); break;
        case '7': askGeneration(generationChoice); break;
        case '8': createArchive(generationChoice); break;
        case '0': break;
        default: errorTone(); break;
        }
    } while (menuChoice[menuDepth] != '0');
    saveIfChanged();
}
