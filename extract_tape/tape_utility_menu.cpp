// The TAPE Utility Menu: TAPE.EXE's retension, rewind, erase, positioning,
// tell and tape mark commands, run at once or written to the script.
#include <cstring>

#include "archive_ops/script_notice.h"
#include "shell/console.h"
#include "shell/emit.h"
#include "shell/kit_words.h"
#include "shell/menus.h"
#include "shell/settings.h"
#include "shell/text.h"

namespace {

struct TapeItem {
    const char* text;
    // A command without operand runs its fixed block; a counted one has its
    // block formatted from the full path, the word and the typed count.
    const char* block;
    const char* argumentFormat;
    const char* scriptFormat;  // tapeProgram first, then the count if any
    const char* countPrompt;
};

const TapeItem tapeItems[8] = {
    {"1 - Retension tape", tapeRetensionBlock, nullptr, "%s RET\r\n", nullptr},
    {"2 - Rewind tape", tapeRewindBlock, nullptr, "%s REW\r\n", nullptr},
    {"3 - Erase tape", tapeEraseBlock, nullptr, "%s ERASE\r\n", nullptr},
    {"4 - Position tape by file mark", nullptr, "%s FILE %s", "%s FILE %s\r\n",
     "Move how many files? (negative=backward)"},
    {"5 - Position tape by block", nullptr, "%s BLOCK %s", "%s BLOCK %s\r\n",
     "Move how many blocks? (negative=backward)"},
    {"6 - Position tape to end of data", tapeEndBlock, nullptr, "%s END\r\n", nullptr},
    {"7 - Tell current tape position", tapeTellBlock, nullptr, "%s TELL\r\n", nullptr},
    {"8 - Write a tape mark", tapeMarkBlock, nullptr, "%s MARK\r\n", nullptr},
};

// The command of an item without operand.
void emitFixed(const TapeItem& item) {
    if (scriptMode == 0)
        runProgram(tapeProgram, item.block);
    else
        noticeAfterScriptLine(writeScriptLine(item.scriptFormat, tapeProgram));
}

void runFixed(const TapeItem& item) {
    clearScreen();
    emitFixed(item);
    pauseForKey();
}

void eraseTape(const TapeItem& item) {
    if (!askConfirm("Erase Tape???  Do you really mean it?  (Y/N)", 16)) return;
    if (isOn(settings.tapeDirectoryOption, tapeDirectoryWord) &&
        askConfirm("Erase the tape directory file also???  (Y/N)", 17)) {
        if (scriptMode == 1)
            writeScriptLine("ERASE %s\r\n", settings.tapeDirectoryFile);
        else
            DosDelete(settings.tapeDirectoryFile);
    }
    runFixed(item);
}

// The count is passed exactly as typed, an empty one too.
void positionTape(const TapeItem& item) {
    char count[sizeof inputCopy];
    copyText(count, sizeof count, promptLine(item.countPrompt));
    clearScreen();
    if (scriptMode == 0) {
        if (formatArguments(static_cast<int>(strlen(tapeProgram)), item.argumentFormat, tapeProgram, count))
            runProgram(tapeProgram, execArgs);
    } else {
        noticeAfterScriptLine(writeScriptLine(item.scriptFormat, tapeProgram, count));
    }
    pauseForKey();
}

void writeTapeMark(const TapeItem& item) {
    bool yes = askConfirm("Write a tape mark on the tape at the current position?  (Y/N)", 16);
    clearScreen();
    if (yes) emitFixed(item);
    pauseForKey();
}

}  // namespace

void tapeUtilityMenu() {
    menuChoice[menuDepth] = '9';
    do {
        drawMenuFrame("TAPE Utility Menu");
        for (int i = 0; i < 8; ++i) drawItem(4 + i, tapeItems[i].text);
        char key = readMenuChoice("Enter your choice (1,2,3,4,5,6,7,8,0=Exit Utility Menu):", true);
        if (key < '1' || key > '8') {
            if (key != '0') errorTone();
            continue;
        }
        const TapeItem& item = tapeItems[key - '1'];
        switch (key) {
        case '3': eraseTape(item); break;
        case '4':
        case '5': positionTape(item); break;
        case '8': writeTapeMark(item); break;
        default: runFixed(item); break;
        }
    } while (menuChoice[menuDepth] != '0');
}
