// The TAPE Utility Menu: TAPE.EXE's retension, rewind, erase, positioning,
// tell and tape mark commands, run at once or written to the script.
#include "shell/console.h"
#include "shell/emit.h"
#include "shell/kit_words.h"
#include "shell/menus.h"
#include "shell/settings.h"
#include "shell/shared_questions.h"
#include "shell/text.h"

namespace {

struct TapeItem {
    const char* text;
    const char* word;         // the command word of TAPE.EXE
    const char* countPrompt;  // the positioning items ask for a count to follow it
};

const TapeItem tapeItems[8] = {
    {"1 - Retension tape", tapeRetensionWord, nullptr},
    {"2 - Rewind tape", tapeRewindWord, nullptr},
    {"3 - Erase tape", tapeEraseWord, nullptr},
    {"4 - Position tape by file mark", tapeFileWord, "Move how many files? (negative=backward)"},
    {"5 - Position tape by block", tapeBlockWord, "Move how many blocks? (negative=backward)"},
    {"6 - Position tape to end of data", tapeEndWord, nullptr},
    {"7 - Tell current tape position", tapeTellWord, nullptr},
    {"8 - Write a tape mark", tapeMarkWord, nullptr},
};

void runPlain(const TapeItem& item) {
    clearScreen();
    emitCommand(true, tapeProgram, "%s", item.word);
    pauseForKey();
}

void eraseTape(const TapeItem& item) {
    if (!askConfirm("Erase Tape???  Do you really mean it?  (Y/N)", 16)) return;
    if (!offerDirectoryFileErase(17)) {
        pauseForKey();
        return;
    }
    runPlain(item);
}

// The count is passed exactly as typed, an empty one too.
void positionTape(const TapeItem& item) {
    char count[sizeof inputCopy];
    copyText(count, sizeof count, promptLine(item.countPrompt));
    clearScreen();
    emitCommand(true, tapeProgram, "%s %s", item.word, count);
    pauseForKey();
}

void writeTapeMark(const TapeItem& item) {
    bool yes = askConfirm("Write a tape mark on the tape at the current position?  (Y/N)", 16);
    clearScreen();
    if (yes) emitCommand(true, tapeProgram, "%s", item.word);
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
        default: runPlain(item); break;
        }
    } while (menuChoice[menuDepth] != '0');
}
