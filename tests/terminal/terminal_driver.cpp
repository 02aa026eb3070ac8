// A small program that draws through the system calls over the real
// terminal backend, for the terminal tests: children and the cursor, keys
// as decoded, the termination hook and a crash.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/posix_backend.h"

namespace {

void put(int row, int col, const std::string& text) {
    VioWrtCharStr(text.c_str(), static_cast<USHORT>(text.size()), static_cast<USHORT>(row), static_cast<USHORT>(col),
                  0);
}

void clear() {
    const BYTE blank[2] = {' ', 7};
    VioScrollUp(0, 0, 0xFFFF, 0xFFFF, 0xFFFF, blank, 0);
    VioSetCurPos(0, 0, 0);
}

KBDKEYINFO key() {
    KBDKEYINFO info{};
    KbdCharIn(&info, 0, 0);
    return info;
}

void runShell(const std::string& command) {
    platform::backend().runChild(platform::ChildRequest{"/bin/sh", {"sh", "-c", command}, ""});
}

void pause() {
    put(24, 0, "Press a key to continue");
    VioSetCurPos(24, 25, 0);
    key();
}

// Two children with a message between them, as an operation menu does.
void children() {
    clear();
    runShell(
        "if stty -a | grep -q -e -icanon -e '-echo '; then echo FIRST CHILD RAW;"
        " else echo FIRST CHILD; fi");
    put(23, 0, "NOTICE BETWEEN CHILDREN");
    runShell("echo SECOND CHILD");
    pause();
}

// Shows each key read as its two codes, one row each, until 'q'.
void keys() {
    clear();
    put(0, 0, "KEYS");
    VioSetCurPos(0, 6, 0);
    for (int n = 0;; ++n) {
        KBDKEYINFO k = key();
        if (k.chChar == 'q') return;
        char line[32];
        snprintf(line, sizeof line, "%d %d", k.chChar, k.chScan);
        put(1 + n % 22, 0, std::string(line) + "      ");
        put(24, 0, "count " + std::to_string(n + 1) + "   ");
    }
}

void crash() {
    clear();
    put(2, 8, "ABOUT TO FAIL");
    pause();
    std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    static std::string marker = argc > 2 ? argv[2] : "";
    platform::PosixBackend terminal;
    std::string error = terminal.open();
    if (!error.empty()) {
        fprintf(stderr, "terminal_driver: %s\n", error.c_str());
        return 2;
    }
    terminal.setTerminationHandler([](int signal) {
        if (FILE* f = fopen(marker.c_str(), "w")) {
            fprintf(f, "%d\n", signal);
            fclose(f);
        }
    });
    platform::setBackend(&terminal);
    std::string mode = argv[1];
    if (mode == "children") children();
    if (mode == "keys") keys();
    if (mode == "crash") crash();
    if (mode == "wait") {
        clear();
        put(2, 8, "WAITING");
        for (;;) key();
    }
    terminal.restore();
    return 0;
}
