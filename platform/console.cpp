// VioWrtCharStr, VioSetCurPos, VioScrollUp, KbdCharIn, KbdStringIn and
// DosBeep over the current backend.  The line read (typing, Backspace,
// Escape to clear, Enter) is done here, so both backends edit alike.
#include <cstring>

#include "backend.h"

namespace platform {

namespace {

// Carries the Vio, Kbd and Dos calls to the backend setBackend() last gave, which must be set
// before a call that draws, reads a key, beeps or sleeps, as current starts null. The cursor's
// place is kept here because the Backend interface has no call to ask for it: moveCursor() updates
// both, VioGetCurPos() reads the copy, and KbdStringIn() starts its echo there. Writing cells
// leaves the copy alone.
Backend* current = nullptr;
USHORT cursorRow = 0, cursorCol = 0;

void moveCursor(int row, int col) {
    cursorRow = static_cast<USHORT>(row);
    cursorCol = static_cast<USHORT>(col);
    current->setCursor(row, col);
}

}  // namespace

Backend& backend() { return *current; }
void setBackend(Backend* b) { current = b; }

}  // namespace platform

using platform::backend;

APIRET VioWrtCharStr(const char* text, USHORT cells, USHORT row, USHORT col, HVIO) {
    if (row >= 25 || col >= 80) return ERROR_INVALID_PARAMETER;
    char line[25 * 80];
    // At most a full screen of 2000 cells is written; shorter text is filled out with blanks, so
    // "AB" in 5 cells blanks three more.
    int count = cells > sizeof line ? sizeof line : cells;
    size_t length = text ? strnlen(text, count) : 0;
    memcpy(line, text, length);
    memset(line + length, ' ', count - length);
    backend().writeCells(row, col, line, count);
    return NO_ERROR;
}

APIRET VioSetCurPos(USHORT row, USHORT col, HVIO) {
    if (row >= 25 || col >= 80) return ERROR_INVALID_PARAMETER;
    platform::moveCursor(row, col);
    return NO_ERROR;
}

APIRET VioGetCurPos(USHORT* row, USHORT* col, HVIO) {
    if (row) *row = platform::cursorRow;
    if (col) *col = platform::cursorCol;
    return NO_ERROR;
}

APIRET VioScrollUp(USHORT top, USHORT left, USHORT bottom, USHORT right, USHORT lines, const BYTE* cell, HVIO) {
    // Only the whole-screen form is used: every cell becomes the fill cell.
    (void)top, (void)left, (void)bottom, (void)right, (void)lines;
    // Without a cell the screen is cleared to blanks with attribute 7.
    backend().fillScreen(cell ? static_cast<char>(cell[0]) : ' ', cell ? cell[1] : 7);
    return NO_ERROR;
}

APIRET KbdCharIn(KBDKEYINFO* key, USHORT wait, HKBD) {
    (void)wait;
    platform::KeyEvent event = backend().readKey();
    // The key is consumed even when the caller gives no place for it.
    if (key) {
        *key = KBDKEYINFO{};
        key->chChar = event.ch;
        key->chScan = event.scan;
    }
    return NO_ERROR;
}

APIRET KbdStringIn(char* buffer, STRINGINBUF* length, USHORT wait, HKBD) {
    (void)wait;
    if (!buffer || !length || length->cb == 0) return ERROR_INVALID_PARAMETER;
    // A cb of 4 leaves room for three characters; cb 0 was refused above, so the limit cannot be
    // negative.
    const int limit = length->cb - 1;  // the closing Enter takes the last place
    const int startRow = platform::cursorRow, startCol = platform::cursorCol;
    int count = 0;
    auto place = [&](int n, int& row, int& col) {
        // Wraps at the right edge: from row 10, column 78, n = 3 gives 881, which is row 11,
        // column 1.
        int at = startRow * 80 + startCol + n;
        row = at / 80;
        col = at % 80;
    };
    for (;;) {
        platform::KeyEvent key = backend().readKey();
        int row, col;
        if (key.ch == '\r' || key.ch == '\n') break;
        // Must come before the storing below: 0xE0 is above 32 and would be taken for a typed
        // character.
        if (key.ch == platform::functionKeyCode || key.ch == platform::cursorKeyCode) continue;
        if (key.ch == 8 || key.ch == 127) {
            if (count == 0) continue;
            --count;
            place(count, row, col);
            if (row < 25) backend().writeCells(row, col, " ", 1);
            platform::moveCursor(row < 25 ? row : 24, row < 25 ? col : 79);
            continue;
        }
        if (key.ch == 27 || key.ch == 21) {  // Escape or Ctrl-U: the line starts again
            // Lowering count is enough to drop the characters; later typing overwrites them in the
            // buffer.
            while (count > 0) {
                --count;
                place(count, row, col);
                if (row < 25) backend().writeCells(row, col, " ", 1);
            }
            platform::moveCursor(startRow, startCol);
            continue;
        }
        if (key.ch < 32 || count >= limit) continue;
        place(count, row, col);
        // Past the screen's last cell nothing is stored, so the buffer holds just what was echoed.
        if (row >= 25) continue;
        buffer[count++] = static_cast<char>(key.ch);
        backend().writeCells(row, col, reinterpret_cast<const char*>(&key.ch), 1);
        place(count, row, col);
        // After a character in the last cell there is no next place, so the cursor is left where
        // it was.
        if (row < 25) platform::moveCursor(row, col);
    }
    length->cchIn = static_cast<USHORT>(count);
    return NO_ERROR;
}

APIRET DosBeep(ULONG frequency, ULONG duration) {
    backend().beep(frequency, duration);
    return NO_ERROR;
}

APIRET DosSleep(ULONG milliseconds) {
    backend().sleep(milliseconds);
    return NO_ERROR;
}
