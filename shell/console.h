// The building blocks every menu is made of: the screen, the banner and the
// menu path, the menu frame, keys and lines, messages, the pause, the tones,
// and the yes/no, confirmation and choice questions.
#pragma once

#include <cstdint>

#include "platform/platform.h"

extern KBDKEYINFO keyInfo;
extern STRINGINBUF lineInput;
extern char lineBuffer[31];
extern char inputCopy[32];
extern int32_t menuDepth;
extern char menuChoice[4];

// Screen rows with fixed uses.
constexpr int questionRow = 16;
constexpr int menuPromptRow = 14;
constexpr int messageRow = 23;
constexpr int pauseRow = 24;
constexpr int valueColumn = 48;

extern const char yesNoMessage[];    // 30 cells
extern const char choice3Message[];  // 34 cells
extern const char choice4Message[];  // 39 cells
extern const char choice2Message[];  // 28 cells

void clearScreen();
void drawBanner();
void drawMenuPath();
// Writes text as exactly cells cells; cells past its end are blank.
void writeText(int row, int col, const char* text, int cells);
// Writes text with its own length.
void writeText(int row, int col, const char* text);
void placeCursor(int row, int col);

char readKey();
// The line read: at most 30 characters, the text in inputCopy.
const char* readLine();
// A line read of at most size - 1 characters into buffer.
void readLongLine(char* buffer, int size);
// The line prompt: the prompt on row 16 from column 0, the cursor two
// columns after it, one line read.
const char* promptLine(const char* prompt);

void showMessage(const char* text, int cells);
void pauseForKey();
void errorTone();
void successTone();

// 'Y', 'N', or 0 after the error tone, message and pause.
char askYesNo(const char* question, int cells, const char* yesLine, const char* noLine);
// True for Y or y; any other key is no.
bool askConfirm(const char* question, int row);
// Writes the prompt on row 16 and the answer lines from row 17, then reads
// a key; returns it if it is one of validKeys, else 0 after the error tone,
// message and pause.
char askChoice(const char* prompt, const char* const* lines, int lineCount, const char* validKeys, const char* message,
               int messageCells);
// The key read of a choice question whose texts the caller has written.
char readChoice(int row, int col, const char* validKeys, const char* message, int messageCells);

// The menu frame: cleared screen, banner, menu path in sub-menus, the title.
void drawMenuFrame(const char* title);
void drawHeading(int col = valueColumn);  // "Current Value"
void drawItem(int row, const char* text);
void drawValue(int row, const char* text, int col = valueColumn);
void drawSwitch(int row, bool on);  // "YES" or "NO " in 3 cells
// Writes the choice prompt on row 14 from column 8, the cursor two columns
// after it, reads one key into menuChoice[menuDepth] (upper-cased when
// asked) and returns it.
char readMenuChoice(const char* prompt, bool upper);
