// The one replaceable backend behind the console, keyboard, speaker and
// program calls: the real terminal (posix_backend) or the test double.
#pragma once

#include <string>
#include <vector>

#include "platform.h"

namespace platform {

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
    // Runs the program and waits for its end.
    virtual ChildOutcome runChild(const ChildRequest& request) = 0;
};

Backend& backend();
void setBackend(Backend* b);

// Starts a program with fork and exec, never through a shell, and waits for
// it.  The reason of a failed exec comes back through a pipe.
ChildOutcome spawnAndWait(const ChildRequest& request);

}  // namespace platform
