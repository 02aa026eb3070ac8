// The console building blocks over the video, keyboard and speaker calls.
#include "console.h"

#include <cstring>

#include "text.h"

// Draws the menu screens and reads the answers through the video, keyboard and speaker calls.
// drawMenuFrame clears the screen and puts up banner, path and title; items, values and prompts
// are then written onto it. Reads share keyInfo and the line buffers, so each overwrites what the
// last one left. readMenuChoice stores its key at menuDepth, and drawMenuPath shows the keys of
// the levels above.
KBDKEYINFO keyInfo;
STRINGINBUF lineInput;
char lineBuffer[31];
char inputCopy[32];
int32_t menuDepth;
char menuChoice[4];

const char yesNoMessage[] = "Response must be 'Y', or 'N'.";
const char choice3Message[] = "Response must be '1', '2', or '3'.";
const char choice4Message[] = "Response must be '1', '2', '3', or '4'.";
const char choice2Message[] = "Response must be '1' or '2'.";

namespace {

const char banner[] =
    "KOVRANEX"
    "           "
    "  Tape Archive Menus for the Kit  "
    "           "
    "Vers 1.0";
static_assert(sizeof banner - 1 == 72, "the banner is 72 characters");

const char menuTitlePad[] = "Current Value";

// Five calls: the first frequency, then each one 1.1 times the one before,
// cut to an integer (the second from the first as a floating product, so
// 50 Hz gives 55, then 60, 66, 72).
void playTone(ULONG first) {
    // The durations fall 10, 9, 8, 7, 6, as each call passes the value before it is lowered.
    constexpr double step = 1.1;
    ULONG duration = 10;
    DosBeep(first, duration--);
    ULONG frequency = static_cast<ULONG>(first * step);
    for (int i = 0; i < 4; ++i) {
        DosBeep(frequency, duration--);
        frequency = static_cast<ULONG>(static_cast<double>(frequency) * step);
    }
}

}  // namespace

void clearScreen() {
    const BYTE blank[2] = {' ', 7};
    // 0xFFFF as the lower right corner and as the line count clears the whole screen, whatever its
    // size.
    VioScrollUp(0, 0, 0xFFFF, 0xFFFF, 0xFFFF, blank, 0);
    VioSetCurPos(0, 0, 0);
}

// 73 cells take in the string's closing zero byte, so the count cannot grow without reading past
// the array.
void drawBanner() { writeText(0, 3, banner, 73); }

void drawMenuPath() {
    // The first dot is overwritten by the first key; later keys land behind their dots, so '1',
    // '2', '3' give "1.2.3". Four levels need 7 characters, and the zeroed array keeps the text
    // terminated.
    char path[9] = {};
    for (int d = 0; d < menuDepth && d < 4; ++d) {
        strcat(path, ".");
        path[2 * d] = menuChoice[d];
    }
    writeText(2, 0, path);
}

void writeText(int row, int col, const char* text, int cells) {
    VioWrtCharStr(text, static_cast<USHORT>(cells), static_cast<USHORT>(row), static_cast<USHORT>(col), 0);
}

void writeText(int row, int col, const char* text) { writeText(row, col, text, static_cast<int>(strlen(text))); }

void placeCursor(int row, int col) { VioSetCurPos(static_cast<USHORT>(row), static_cast<USHORT>(col), 0); }

char readKey() {
    KbdCharIn(&keyInfo, 0, 0);
    return static_cast<char>(keyInfo.chChar);
}

const char* readLine() {
    lineInput.cb = sizeof lineBuffer;
    lineInput.cchIn = 0;
    KbdStringIn(lineBuffer, &lineInput, 0, 0);
    // A full buffer gives up its last character to the closing zero: 31 becomes 30. The returned
    // copy holds only until the next readLine.
    if (lineInput.cchIn >= sizeof lineBuffer) lineInput.cchIn = sizeof lineBuffer - 1;
    lineBuffer[lineInput.cchIn] = '\0';
    memcpy(inputCopy, lineBuffer, lineInput.cchIn + 1);
    return inputCopy;
}

// size includes the closing zero, so it must be at least 1, and at most size - 1 characters are
// kept.
void readLongLine(char* buffer, int size) {
    STRINGINBUF length{static_cast<USHORT>(size), 0};
    KbdStringIn(buffer, &length, 0, 0);
    if (length.cchIn >= size) length.cchIn = static_cast<USHORT>(size - 1);
    buffer[length.cchIn] = '\0';
}

const char* promptLine(const char* prompt) {
    writeText(questionRow, 0, prompt);
    placeCursor(questionRow, static_cast<int>(strlen(prompt)) + 2);
    return readLine();
}

void showMessage(const char* text, int cells) { writeText(messageRow, 0, text, cells); }

void pauseForKey() {
    writeText(pauseRow, 0, "Press a key to continue", 23);
    placeCursor(pauseRow, 25);
    readKey();
}

void errorTone() { playTone(50); }
void successTone() { playTone(5000); }

// Returns 'Y' or 'N', or 0 after another key once the message has been acknowledged; asking again
// is left to the caller.
char askYesNo(const char* question, int cells, const char* yesLine, const char* noLine) {
    writeText(questionRow, 0, question, cells);
    writeText(questionRow + 1, 4, yesLine);
    writeText(questionRow + 2, 4, noLine);
    placeCursor(questionRow, cells + 2);
    char key = upperKey(readKey());
    if (key == 'Y' || key == 'N') return key;
    errorTone();
    showMessage(yesNoMessage, 30);
    pauseForKey();
    return 0;
}

// Any key but Y counts as no, without a tone or a message.
bool askConfirm(const char* question, int row) {
    writeText(row, 0, question);
    placeCursor(row, static_cast<int>(strlen(question)) + 2);
    return upperKey(readKey()) == 'Y';
}

char readChoice(int row, int col, const char* validKeys, const char* message, int messageCells) {
    placeCursor(row, col);
    char key = readKey();
    // strchr also finds the closing zero of validKeys, so without the first test a key with
    // character 0, such as a function key, would be accepted.
    if (key != '\0' && strchr(validKeys, key)) return key;
    errorTone();
    showMessage(message, messageCells);
    pauseForKey();
    return 0;
}

char askChoice(const char* prompt, const char* const* lines, int lineCount, const char* validKeys, const char* message,
               int messageCells) {
    writeText(questionRow, 0, prompt);
    for (int i = 0; i < lineCount; ++i) writeText(questionRow + 1 + i, 4, lines[i]);
    return readChoice(questionRow, static_cast<int>(strlen(prompt)) + 2, validKeys, message, messageCells);
}

void drawMenuFrame(const char* title) {
    clearScreen();
    drawBanner();
    if (menuDepth > 0) drawMenuPath();
    writeText(2, 8, title);
}

void drawHeading(int col) { writeText(2, col, menuTitlePad, 13); }

void drawItem(int row, const char* text) { writeText(row, 4, text); }

void drawValue(int row, const char* text, int col) { writeText(row, col, text); }

// "NO " is padded to three cells so that it covers an earlier "YES".
void drawSwitch(int row, bool on) { writeText(row, valueColumn, on ? "YES" : "NO ", 3); }

char readMenuChoice(const char* prompt, bool upper) {
    writeText(menuPromptRow, 8, prompt);
    placeCursor(menuPromptRow, 8 + static_cast<int>(strlen(prompt)) + 2);
    char key = readKey();
    if (upper) key = upperKey(key);
    // Stored before the caller has judged the key. menuDepth must be 0 to 3 here, the range of
    // menuChoice.
    menuChoice[menuDepth] = key;
    return key;
}
