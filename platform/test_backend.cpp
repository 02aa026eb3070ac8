// The test double's cells, keys and records.
#include "test_backend.h"

namespace platform {

// Plays back a key script and records what the program does with the screen, the speaker and other
// programs. Tests queue keys with type, functionKey and cursorKey, and readKey takes them from the
// front. Clears, keys, tones, sleeps and program starts go into one log, so a test can check their
// order across kinds; writeCells and setCursor only change screen.
void TestBackend::type(const std::string& text) {
    for (unsigned char c : text) keys.push_back(KeyEvent{c, 0});
}

void TestBackend::functionKey(ScanCode scan) { keys.push_back(KeyEvent{functionKeyCode, scan}); }
void TestBackend::cursorKey(ScanCode scan) { keys.push_back(KeyEvent{cursorKeyCode, scan}); }

// Compares entries 0, 5, 10 and so on, because playTone in the console code makes five beeps per
// tone.
int TestBackend::tonesOf(unsigned firstFrequency) const {
    int n = 0;
    for (size_t i = 0; i < tones.size(); i += 5)
        if (tones[i].frequency == firstFrequency) ++n;
    return n;
}

void TestBackend::writeCells(int row, int col, const char* cells, int count) { screen.write(row, col, cells, count); }

void TestBackend::fillScreen(char c, unsigned char attribute) {
    screen.fill(c, attribute);
    log.push_back("clear");
}

void TestBackend::setCursor(int row, int col) {
    screen.cursorRow = row;
    screen.cursorCol = col;
}

KeyEvent TestBackend::readKey() {
    // Copied before the empty check, so a read that throws still leaves its screen behind.
    screensAtRead.push_back(screen);
    if (keys.empty()) throw KeyScriptExhausted();
    KeyEvent key = keys.front();
    keys.pop_front();
    log.push_back(key.ch >= 32 && key.ch < 127 ? std::string("key ") + char(key.ch) : "key #" + std::to_string(key.ch));
    return key;
}

void TestBackend::beep(unsigned frequency, unsigned milliseconds) {
    tones.push_back(Tone{frequency, milliseconds});
    log.push_back("tone " + std::to_string(frequency) + " " + std::to_string(milliseconds));
}

void TestBackend::sleep(unsigned milliseconds) {
    slept += milliseconds;
    log.push_back("sleep " + std::to_string(milliseconds));
    if (onSleep) onSleep(milliseconds);
}

ChildOutcome TestBackend::runChild(const ChildRequest& request) {
    starts.push_back(request);
    std::string entry = "run";
    for (const auto& word : request.argv) entry += " " + word;
    log.push_back(entry);
    if (onStart) onStart(request);
    if (runChildren) return spawnAndWait(request);
    return ChildOutcome{};
}

}  // namespace platform
