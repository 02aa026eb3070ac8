// The test double: an 80 x 25 cell array, a key script, and records of the
// tones and the program starts, in the order they happened.
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend.h"
#include "screen.h"

namespace platform {

// Thrown when the program wants a key that the script does not have, so a
// test fails instead of waiting for ever.
struct KeyScriptExhausted : std::runtime_error {
    KeyScriptExhausted() : std::runtime_error("the key script ran out") {}
};

class TestBackend : public Backend {
public:
    struct Tone {
        unsigned frequency, milliseconds;
    };

    Screen screen;
    std::deque<KeyEvent> keys;
    std::vector<Tone> tones;
    std::vector<ChildRequest> starts;
    // One entry per event: "key X", "tone F MS", "run ARGV...", "clear",
    // "sleep MS".
    std::vector<std::string> log;
    // The screen as it stood at each key read.
    std::vector<Screen> screensAtRead;

    // When set, children really run (through spawnAndWait); else they are
    // only recorded and end with exit code 0.
    bool runChildren = false;
    std::function<void(const ChildRequest&)> onStart;
    // Sleeps take no time; they are counted, and onSleep sees each.
    unsigned slept = 0;
    std::function<void(unsigned)> onSleep;

    // Each character one key; "\r" is Enter.
    void type(const std::string& text);
    void functionKey(ScanCode scan = scanF1);
    void cursorKey(ScanCode scan = scanUp);

    int tonesOf(unsigned firstFrequency) const;  // how many tones began with this frequency
    std::string row(int r) const { return screen.row(r); }
    std::string text(int r, int col, int count) const { return screen.text(r, col, count); }

    void writeCells(int row, int col, const char* cells, int count) override;
    void fillScreen(char c, unsigned char attribute) override;
    void setCursor(int row, int col) override;
    KeyEvent readKey() override;
    void beep(unsigned frequency, unsigned milliseconds) override;
    void sleep(unsigned milliseconds) override;
    ChildOutcome runChild(const ChildRequest& request) override;
};

}  // namespace platform
