// The key decoder: table look-up first, then the shape of CSI and SS3
// sequences, and of the strings a terminal may send back (OSC, DCS), to
// know where an unknown one ends.
#include "key_decoder.h"

namespace platform {

namespace {

constexpr unsigned char escape = 27;
constexpr KeyEvent unknownKey{0, 0};

KeyEvent function(ScanCode scan) { return KeyEvent{functionKeyCode, scan}; }
KeyEvent cursor(ScanCode scan) { return KeyEvent{cursorKeyCode, scan}; }

// ESC ] (operating system command), ESC P (device control), ESC X, ESC ^
// and ESC _ open a string that runs to BEL or to ESC \ (the string
// terminator); a terminal sends them as replies, never as keys.
bool opensString(unsigned char second) {
    return second == ']' || second == 'P' || second == 'X' || second == '^' || second == '_';
}

// How many bytes the string sequence at the start of bytes takes; 0 while
// it is not finished.  An Escape inside that does not start the terminator
// ends the string before it.
size_t stringLength(const std::string& bytes) {
    for (size_t i = 2; i < bytes.size(); ++i) {
        const unsigned char c = bytes[i];
        if (c == '\a') return i + 1;
        if (c != escape) continue;
        if (i + 1 == bytes.size()) return 0;
        return bytes[i + 1] == '\\' ? i + 2 : i;
    }
    return 0;
}

// How many bytes the sequence at the start of bytes (which starts with
// Escape and has at least two bytes) takes; 0 while it is not finished.
// 1 means the Escape stands alone.
size_t sequenceLength(const std::string& bytes) {
    const unsigned char second = bytes[1];
    if (opensString(second)) return stringLength(bytes);
    if (second == '[') {
        // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
        if (bytes.size() >= 3 && bytes[2] == '[') return bytes.size() >= 4 ? 4 : 0;
        for (size_t i = 2; i < bytes.size(); ++i) {
            const unsigned char c = bytes[i];
            if (c >= 0x40 && c <= 0x7E) return i + 1;  // the final byte
            if (c < 0x20 || c > 0x3F) return i;        // broken off: swallow what came
        }
        return 0;
    }
    if (second == 'O') {
        if (bytes.size() < 3) return 0;
        const unsigned char c = bytes[2];
        return c >= 0x20 && c <= 0x7E ? 3 : 2;
    }
    if (second >= 0x20 && second <= 0x7E) return 2;  // Alt and a character
    return 1;
}

}  // namespace

std::vector<KeySequence> commonKeySequences() {
    std::vector<KeySequence> table;
    const struct {
        const char* tail;
        KeyEvent key;
    } forms[] = {
        {"A", cursor(scanUp)},    {"B", cursor(scanDown)}, {"D", cursor(scanLeft)},
        {"C", cursor(scanRight)}, {"H", cursor(scanHome)}, {"F", cursor(scanEnd)},
    };
    for (const auto& form : forms) {
        table.push_back({std::string("\033[") + form.tail, form.key});
        table.push_back({std::string("\033O") + form.tail, form.key});
    }
    const struct {
        const char* bytes;
        KeyEvent key;
    } fixed[] = {
        {"\033[1~", cursor(scanHome)},   {"\033[7~", cursor(scanHome)},     {"\033[4~", cursor(scanEnd)},
        {"\033[8~", cursor(scanEnd)},    {"\033[2~", cursor(scanInsert)},   {"\033[3~", cursor(scanDelete)},
        {"\033[5~", cursor(scanPageUp)}, {"\033[6~", cursor(scanPageDown)}, {"\033OP", function(scanF1)},
        {"\033OQ", function(scanF2)},    {"\033OR", function(scanF3)},      {"\033OS", function(scanF4)},
        {"\033[11~", function(scanF1)},  {"\033[12~", function(scanF2)},    {"\033[13~", function(scanF3)},
        {"\033[14~", function(scanF4)},  {"\033[15~", function(scanF5)},    {"\033[17~", function(scanF6)},
        {"\033[18~", function(scanF7)},  {"\033[19~", function(scanF8)},    {"\033[20~", function(scanF9)},
        {"\033[21~", function(scanF10)}, {"\033[23~", function(scanF11)},   {"\033[24~", function(scanF12)},
        {"\033[[A", function(scanF1)},   {"\033[[B", function(scanF2)},     {"\033[[C", function(scanF3)},
        {"\033[[D", function(scanF4)},   {"\033[[E", function(scanF5)},
    };
    for (const auto& entry : fixed) table.push_back({entry.bytes, entry.key});
    return table;
}

KeyDecoder::KeyDecoder(const std::vector<KeySequence>& table) {
    for (const auto& entry : table)
        if (entry.bytes.size() >= 2 && static_cast<unsigned char>(entry.bytes[0]) == escape && !exact(entry.bytes))
            table_.push_back(entry);
}

const KeySequence* KeyDecoder::exact(const std::string& bytes) const {
    for (const auto& entry : table_)
        if (entry.bytes == bytes) return &entry;
    return nullptr;
}

bool KeyDecoder::startsLonger(const std::string& bytes) const {
    for (const auto& entry : table_)
        if (entry.bytes.size() > bytes.size() && entry.bytes.compare(0, bytes.size(), bytes) == 0) return true;
    return false;
}

void KeyDecoder::feed(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (partial_.empty() && bytes[i] != escape) {
            ready_.push_back(KeyEvent{bytes[i], 0});
            continue;
        }
        partial_.push_back(static_cast<char>(bytes[i]));
        decode();
    }
}

void KeyDecoder::decode() {
    while (!partial_.empty()) {
        if (static_cast<unsigned char>(partial_[0]) != escape) {
            ready_.push_back(KeyEvent{static_cast<unsigned char>(partial_[0]), 0});
            partial_.erase(0, 1);
            continue;
        }
        if (partial_.size() == 1) return;
        const KeySequence* known = exact(partial_);
        if (startsLonger(partial_)) return;
        if (known) {
            ready_.push_back(known->key);
            partial_.clear();
            return;
        }
        size_t length = sequenceLength(partial_);
        if (length == 0) {
            // A CSI's parameters and a string can go on and on: keep the
            // start and the last byte (a string's terminator may begin
            // there), still waiting for the end.
            if (partial_.size() >= longestSequence) partial_.erase(2, partial_.size() - 3);
            return;
        }
        ready_.push_back(length == 1 ? KeyEvent{escape, 0} : unknownKey);
        partial_.erase(0, length);
    }
}

void KeyDecoder::expire() {
    if (partial_.empty()) return;
    if (const KeySequence* known = exact(partial_))
        ready_.push_back(known->key);
    else
        ready_.push_back(partial_.size() == 1 ? KeyEvent{escape, 0} : unknownKey);
    partial_.clear();
}

bool KeyDecoder::next(KeyEvent& key) {
    if (ready_.empty()) return false;
    key = ready_.front();
    ready_.pop_front();
    return true;
}

}  // namespace platform
