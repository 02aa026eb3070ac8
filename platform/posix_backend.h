// The real terminal: cells drawn into a shadow screen and sent as one write
// before each key read, keys decoded from terminfo, tones as bells, children
// given the terminal in the user's own mode, and the terminal given back as
// it was found whatever way the program ends.
#pragma once

#include <termios.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "backend.h"
#include "key_decoder.h"
#include "screen.h"

namespace platform {

class PosixBackend : public Backend {
public:
    PosixBackend() = default;
    ~PosixBackend() override;
    PosixBackend(const PosixBackend&) = delete;
    PosixBackend& operator=(const PosixBackend&) = delete;

    // Takes the terminal on inFd (keys) and outFd (screen): checks that it is
    // a terminal of at least 80 x 25, reads terminfo, sets raw mode and the
    // signal handlers.  Returns a one-line reason when it cannot.
    std::string open(int inFd = 0, int outFd = 1);
    // Gives the terminal back as it was found; again is harmless.
    void restore();

    // Called once with the signal number when a signal asks the program to
    // stop (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXCPU, or the terminal going
    // away), before the terminal is restored and the program ends with
    // 128 + signal.  The other signals that end a program by default
    // (SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF) end it the
    // same way without the call; SIGXFSZ is ignored, and SIGWINCH draws the
    // whole screen again.
    void setTerminationHandler(std::function<void(int)> handler) { onTerminate_ = std::move(handler); }

    // Sends what is buffered, in one write.
    void flush();

    // What has been sent to the terminal so far.
    std::size_t bytesWritten() const { return bytesWritten_; }
    std::size_t writeCalls() const { return writeCalls_; }

    void writeCells(int row, int col, const char* cells, int count) override;
    void fillScreen(char c, unsigned char attribute) override;
    void setCursor(int row, int col) override;
    KeyEvent readKey() override;
    void beep(unsigned frequency, unsigned milliseconds) override;
    void sleep(unsigned milliseconds) override;
    ChildOutcome runChild(const ChildRequest& request) override;

private:
    struct Caps {
        std::string clear, saveCursor, restoreCursor, cursorVisible, bell, cupFormat;
        bool linuxConsole = false;
    };

    void loadCapabilities();
    std::string moveTo(int row, int col) const;
    void takeTerminal();
    void giveTerminal();
    void appendCells(std::string& out);
    bool clearIsCheaper() const;
    void writeAll(const std::string& bytes);
    bool waitForBytes();
    void terminate(int signal);
    void suspend();
    void forgetShownScreen();
    void redrawAll();

    int in_ = -1, out_ = -1;
    bool open_ = false;
    termios userModes_{}, ourModes_{};
    Caps caps_;
    std::unique_ptr<KeyDecoder> decoder_;
    std::function<void(int)> onTerminate_;
    bool terminating_ = false;

    Screen wanted_, shown_;
    bool dirty_[screenRows][screenCols] = {};
    bool known_[screenRows][screenCols] = {};
    bool clearPending_ = false;
    bool cursorMoved_ = false;
    int cursorRow_ = 0, cursorCol_ = 0;
    std::string tail_;    // bells, sent after the cells
    long lastBeep_ = -1;  // the length of the last tone call since a key, -1 for none

    std::size_t bytesWritten_ = 0, writeCalls_ = 0;
};

}  // namespace platform
