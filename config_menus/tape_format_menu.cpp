// The tape format options menu: block size, blocking factor, the six
// TAR.EXE switches and the tape directory file name.
#include <cstring>

#include "blocking_factor.h"
#include "shell/console.h"
#include "shell/emit.h"
#include "shell/kit_words.h"
#include "shell/menus.h"
#include "shell/settings.h"
#include "shell/text.h"

namespace {

// One yes/no switch of the menu: its field, the kit's word that turns it
// on, and its texts.
struct SwitchItem {
    // Points straight into the settings record, so the menu draws the current value even after a
    // configuration file has been loaded over it.
    char* field;
    // Carried beside the pointer because sizeof on field would give the size of a pointer, not of
    // the array that copyText must stay within.
    size_t size;
    const char* word;
    const char* item;
    const char* question;
    const char* yesLine;
    const char* noLine;
};

// Row and key advance together with the index into switches: key '5' is index 2 and is drawn on
// row 8. Moving one start without the digits in the item texts would make a key change a different
// switch from the one shown.
constexpr int firstSwitchRow = 6;
constexpr char firstSwitchKey = '3';

const SwitchItem switches[6] = {
    {settings.compressOption, sizeof settings.compressOption, compressWord, "3 - Compress Archive",
     "Compress Archive?  (Y/N):", "Y - YES, compress archive.", "N - NO, do not compress archive."},
    {settings.absolutePathsOption, sizeof settings.absolutePathsOption, absolutePathsWord,
     "4 - Preserve Absolute Paths", "Preserve Absolute Paths?  (Y/N):", "Y - YES, preserve absolute paths.",
     "N - NO, do not preserve absolute paths."},
    {settings.extendedAttributesOption, sizeof settings.extendedAttributesOption, extendedAttributesWord,
     "5 - Include EAs, Hidden, and System Files", "Include EAs, Hidden, and System files?  (Y/N):",
     "Y - YES, include EAs, etc.", "N - NO, do not include EAs, etc."},
    {settings.timeStampsOption, sizeof settings.timeStampsOption, timeStampsWord,
     "6 - Save Created/Accessed Time Stamps",
     "Save Created/Accessed Time Stamps?  (Y/N):", "Y - YES, save time stamps.", "N - NO, do not save time stamps"},
    {settings.multiVolumeOption, sizeof settings.multiVolumeOption, multiVolumeWord, "7 - Allow Multi-volume archives",
     "Allow multi-volume archives?  (Y/N):", "Y - YES, allow multi-volume archives.",
     "N - NO, do not allow multi-volume archives."},
    {settings.tapeDirectoryOption, sizeof settings.tapeDirectoryOption, tapeDirectoryWord,
     "8 - Create/Maintain a Tape Directory File",
     "Create/Maintain a Tape Directory File?  (Y/N):", "Y - YES, create/maintain a Tape Directory.      (Allows QFA)",
     "N - NO, do not create/maintain a Tape Directory."},
};

// An array, not a pointer, so that sizeof less the terminator gives the length showMessage is
// passed.
const char factorTooLarge[] = "Blocking factor must be 1 to 999.";

// Runs parallel to blockSizeValues: the answer '2' is index 1 in both, shown as 1024 and stored as
// "1024". The third choice is stored as "0", which drawTapeFormatMenu turns back into VARIABLE.
const char* const blockSizeLines[3] = {"1 - 512", "2 - 1024", "3 - VARIABLE"};
const char* const blockSizeValues[3] = {"512", "1024", "0"};

// The drive takes the new size at once, on a cleared screen, or the script
// does when it runs.
void applyBlockSize() {
    bool executing = scriptMode == 0;
    if (executing) clearScreen();
    bool done = emitCommand(false, tapeProgram, "%s %s", tapeBlockSizeWord, settings.blockSize);
    // A command that was run leaves its screen up until a key is pressed, since the menu is
    // redrawn next. In script mode the pause comes only when emitCommand reports failure.
    if (executing || !done) pauseForKey();
}

void askBlockSize() {
    char key = askChoice("Enter tape block size:", blockSizeLines, 3, "123", choice3Message, 34);
    // Must come before the subtraction below, where a key of 0 would give an index far below the
    // array.
    if (key == 0) return;
    const char* chosen = blockSizeValues[key - '1'];
    // Choosing the size already stored neither marks the settings nor sends a command to the
    // drive.
    if (strcmp(settings.blockSize, chosen) == 0) return;
    // The copy has to precede applyBlockSize, which takes the size from the settings and not from
    // an argument.
    copyText(settings.blockSize, sizeof settings.blockSize, chosen);
    markSettingsChanged();
    applyBlockSize();
}

void askBlockingFactor() {
    const char* typed = promptLine("Enter new Blocking factor for tape archive (0=use default):");
    if (typed[0] == '\0') return;
    char factor[sizeof settings.blockingFactor];
    // Typed "+020x" comes back as "20" and "0" as the empty text that the menu shows as the
    // default; "1000" is refused and the stored factor stays.
    if (!blockingFactorText(typed, factor, sizeof factor)) {
        errorTone();
        showMessage(factorTooLarge, sizeof factorTooLarge - 1);
        pauseForKey();
        return;
    }
    // Compares the converted text, not the typed one, so "020" typed over a stored "20" counts as
    // no change.
    if (strcmp(settings.blockingFactor, factor) == 0) return;
    copyText(settings.blockingFactor, sizeof settings.blockingFactor, factor);
    markSettingsChanged();
}

// The two answers test the field differently. Y leaves it alone only if it already matches the
// switch's word, while N leaves it alone only if it is empty, so a field holding some other text
// is also cleared. Other answers change nothing.
void askSwitch(const SwitchItem& s) {
    switch (askYesNo(s.question, static_cast<int>(strlen(s.question)), s.yesLine, s.noLine)) {
    case 'Y':
        if (isOn(s.field, s.word)) return;
        copyText(s.field, s.size, s.word);
        markSettingsChanged();
        return;
    case 'N':
        if (s.field[0] == '\0') return;
        switchOff(s.field);
        markSettingsChanged();
        return;
    default: return;
    }
}

void askTapeDirectoryFile() {
    const char* typed = promptLine("Enter new Tape Directory File Name:");
    // An empty line keeps the present name, so the name cannot be blanked from this prompt.
    if (typed[0] == '\0' || strcmp(typed, settings.tapeDirectoryFile) == 0) return;
    if (!copyText(settings.tapeDirectoryFile, sizeof settings.tapeDirectoryFile, typed)) return;
    markSettingsChanged();
}

void drawTapeFormatMenu() {
    drawMenuFrame("Configure Tape Format");
    drawHeading();
    drawItem(4, "1 - Tape Blocksize");
    if (strcmp(settings.blockSize, "0") == 0)
        writeText(4, valueColumn, "VARIABLE", 8);
    else
        drawValue(4, settings.blockSize);
    drawItem(5, "2 - Blocking factor for tape archive");
    if (settings.blockingFactor[0] == '\0')
        writeText(5, valueColumn, "(use default)", 14);
    else
        drawValue(5, settings.blockingFactor);
    for (int i = 0; i < 6; ++i) {
        drawItem(firstSwitchRow + i, switches[i].item);
        drawSwitch(firstSwitchRow + i, isOn(switches[i].field, switches[i].word));
    }
    drawItem(12, "9 - Tape Directory File Name");
    drawValue(12, settings.tapeDirectoryFile);
}

}  // namespace

// Changes are only marked here; configureMenu, which opens this menu, calls saveIfChanged when it
// ends.
void tapeFormatMenu() {
    do {
        drawTapeFormatMenu();
        char key = readMenuChoice("Enter your choice (1,2,3,4,5,6,7,8,9,0=Exit Configure Tape Format):", false);
        // Takes '3' to '8', giving indexes 0 to 5; '9' is the first key past the range and falls
        // through to the switch.
        if (key >= firstSwitchKey && key < firstSwitchKey + 6) {
            askSwitch(switches[key - firstSwitchKey]);
            // In a do-while loop this goes to the condition at the bottom, so the menu is redrawn
            // with the new value only if the choice at this depth is not '0'.
            continue;
        }
        switch (key) {
        case '1': askBlockSize(); break;
        case '2': askBlockingFactor(); break;
        case '9': askTapeDirectoryFile(); break;
        case '0': break;
        default: errorTone(); break;
        }
    } while (menuChoice[menuDepth] != '0');
}
