// The key decoder: table look-up first, then the shape of CSI and SS3
// sequences to know where an unknown one ends.
#include "key_decoder.h"

namespace platform {

namespace {

constexpr unsigned char escape = 27;
constexpr KeyEvent unknownKey{0, 0};

KeyEvent function(unsigned char scan) { return KeyEvent{0, scan}; }
KeyEvent cursor(unsigned char scan) { return KeyEvent{0xE0, scan}; }

// How many bytes the sequence at the start of bytes (which starts with
// Escape and has at least two bytes) takes; 0 while it is not finished.
// 1 means the Escape stands alone.
size_t sequenceLength(const std::string& bytes) {
    const unsigned char second = bytes[1];
    if (second == '[') {
        // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
        if (bytes.size() >= 3 && bytes[2] == '[') return bytes.size() >= 4 ? 4 : 0;
        for (size_t i = 2; i < bytes.size(); ++i) {
            const unsigned char c = bytes[i];
            if (c >= 0x40 && c <= 0x7E) return i + 1;  // the final byte
            if (c < 0x20 || c > 0x3F) return i;         // broken off: swallow what came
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
        {"A", cursor(0x48)},     {"B", cursor(0x50)},     {"D", cursor(0x4B)},
        {"C", cursor(0x4D)},     {"H", cursor(0x47)},     {"F", cursor(0x4F)},
    };
    for (const auto& form : forms) {
        table.push_back({std::string("\033[") + form.tail, form.key});
        table.push_back({std::string("\033O") + form.tail, form.key});
    }
    const struct {
        const char* bytes;
        KeyEvent key;
    } fixed[] = {
        {"\033[1~", cursor(0x47)},  {"\033[7~", cursor(0x47)},  {"\033[4~", cursor(0x4F)},
        {"\033[8~", cursor(0x4F)},  {"\033[2~", cursor(0x52)},  {"\033[3~", cursor(0x53)},
        {"\033[5~", cursor(0x49)},  {"\033[6~", cursor(0x51)},  {"\033OP", function(0x3B)},
        {"\033OQ", function(0x3C)}, {"\033OR", function(0x3D)}, {"\033OS", function(0x3E)},
        {"\033[11~", function(0x3B)}, {"\033[12~", function(0x3C)}, {"\033[13~", function(0x3D)},
        {"\033[14~", function(0x3E)}, {"\033[15~", function(0x3F)}, {"\033[17~", function(0x40)},
        {"\033[18~", function(0x41)}, {"\033[19~", function(0x42)}, {"\033[20~", function(0x43)},
        {"\033[21~", function(0x44)}, {"\033[23~", function(0x85)}, {"\033[24~", function(0x86)},
        {"\033[[A", function(0x3B)}, {"\033[[B", function(0x3C)}, {"\033[[C", function(0x3D)},
        {"\033[[D", function(0x3E)}, {"\033[[E", function(0x3F)},
    };
    for (const auto& entry : fixed) table.push_back({entry.bytes, entry.key});
    return table;
}

KeyDecoder::KeyDecoder(const std::vector<KeySequence>& table) {
    for (const auto& entry : table)
        if (entry.bytes.size() >= 2 && static_cast<unsigned char>(entry.bytes[0]) == escape &&
            !exact(entry.bytes))
            table_.push_back(entry);
}

const KeySequence* KeyDecoder::exact(const std::string& bytes) const {
    for (const auto& entry : table_)
        if (entry.bytes == bytes) return &entry;
    return nullptr;
}

bool KeyDecoder::startsLonger(const std::string& bytes) const {
    for (const auto& entry : table_)
        if (entry.bytes.size() > bytes.size() && entry.bytes.compare(0, bytes.size(), bytes) == 0)
            return true;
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
            // Only a CSI's parameters can go on and on: keep its start and
            // its last byte, still waiting for the end.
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
