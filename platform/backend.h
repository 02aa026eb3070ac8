// The one replaceable backend behind the console, keyboard, speaker and
// program calls: the real terminal (posix_backend) or the test double.
#pragma once

#include <string>
#include <vector>

#include "platform.h"

namespace platform {

// The scan codes of the function, cursor and edit keys, as the keyboard
// reports them with a character code of 0 (function keys) or 0xE0 (cursor
// and edit keys).
enum ScanCode : unsigned char {
    scanF1 = 0x3B,
    scanF2 = 0x3C,
    scanF3 = 0x3D,
    scanF4 = 0x3E,
    scanF5 = 0x3F,
    scanF6 = 0x40,
    scanF7 = 0x41,
    scanF8 = 0x42,
    scanF9 = 0x43,
    scanF10 = 0x44,
    scanHome = 0x47,
    scanUp = 0x48,
    scanPageUp = 0x49,
    scanLeft = 0x4B,
    scanRight = 0x4D,
    scanEnd = 0x4F,
    scanDown = 0x50,
    scanPageDown = 0x51,
    scanInsert = 0x52,
    scanDelete = 0x53,
    scanF11 = 0x85,
    scanF12 = 0x86,
};

// The character codes that lead a key without a character of its own.
constexpr unsigned char functionKeyCode = 0;
constexpr unsigned char cursorKeyCode = 0xE0;

struct KeyEvent {
    unsigned char ch = 0;    // character code; 0 or 0xE0 for a function or cursor key
    unsigned char scan = 0;  // scan code of a function or cursor key
};

// A program to start: the resolved host file, its argument vector and the
// host directory it runs in.
struct ChildRequest {
    std::string file;
    std::vector<std::string> argv;
    std::string cwd;
};

struct ChildOutcome {
    APIRET rc = NO_ERROR;  // the start failed with this code; nothing ran
    ULONG terminate = 0;   // 0 ended by itself, 1 killed by a signal
    ULONG result = 0;      // exit code, or the signal number
};

class Backend {
public:
    virtual ~Backend() = default;
    // Exactly count cells from (row, col); cells holds count characters.
    virtual void writeCells(int row, int col, const char* cells, int count) = 0;
    virtual void fillScreen(char c, unsigned char attribute) = 0;
    virtual void setCursor(int row, int col) = 0;
    // Waits for one key; pending output reaches the screen first.
    virtual KeyEvent readKey() = 0;
    virtual void beep(unsigned frequency, unsigned milliseconds) = 0;
    // Waits that long, or less when the program is being ended.
    virtual void sleep(unsigned milliseconds) = 0;
    // Runs the program and waits for its end.
    virtual ChildOutcome runChild(const ChildRequest& request) = 0;
};

Backend& backend();
void setBackend(Backend* b);

// Starts a program with posix_spawn, never through a shell, in its working
// directory, with every signal at its default and none blocked, and waits
// for it.
ChildOutcome spawnAndWait(const ChildRequest& request);

}  // namespace platform
