// The key decoder alone: sequences whole even in pieces, Escape alone,
// unknown sequences swallowed, ordinary bytes as they are.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::KeyDecoder;
using platform::KeyEvent;
using namespace platform;

// A key as the tests write it: a function or cursor key by its name, the
// swallowed unknown sequence as "?", any other key by its character code.
std::string name(KeyEvent key) {
    const struct {
        unsigned char ch;
        ScanCode scan;
        const char* name;
    } names[] = {
        {functionKeyCode, scanF1, "F1"},       {functionKeyCode, scanF5, "F5"},
        {functionKeyCode, scanF12, "F12"},     {cursorKeyCode, scanUp, "Up"},
        {cursorKeyCode, scanDown, "Down"},     {cursorKeyCode, scanLeft, "Left"},
        {cursorKeyCode, scanDelete, "Delete"}, {cursorKeyCode, scanPageDown, "PageDown"},
    };
    for (const auto& n : names)
        if (key.ch == n.ch && key.scan == n.scan) return n.name;
    if (key.ch == 0 && key.scan == 0) return "?";
    return key.scan ? std::to_string(key.ch) + "/" + std::to_string(key.scan) : std::to_string(key.ch);
}

// Pieces fed one after the other; "|" between pieces means the wait for
// further bytes ran out there.
std::string decode(const std::vector<std::string>& pieces) {
    KeyDecoder decoder(commonKeySequences());
    std::string keys;
    for (const auto& piece : pieces) {
        if (piece == "|")
            decoder.expire();
        else
            decoder.feed(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    }
    for (KeyEvent key; decoder.next(key);) {
        if (!keys.empty()) keys += ' ';
        keys += name(key);
    }
    return keys;
}

TEST(KeyDecoder, DecodesKeys) {
    const struct {
        std::vector<std::string> pieces;
        const char* keys;
    } cases[] = {
        {{"\033[A"}, "Up"},
        {{"\033", "[", "1", "5", "~"}, "F5"},  // in pieces, still one key
        {{"\033[2", "4~\033O", "P"}, "F12 F1"},
        {{"\033[[A"}, "F1"},  // the Linux console's F1
        {{"\033OD\033[3~\033[6~"}, "Left Delete PageDown"},
        {{"\033", "|"}, "27"},  // Escape alone
        {{"\033", "|", "x"}, "27 120"},
        {{"\033\033[B"}, "27 Down"},
        {{"\033\r"}, "27 13"},
        {{"\033[1;5A", "a"}, "? 97"},  // unknown: one key, swallowed
        {{"\033[9", "9~", "b"}, "? 98"},
        {{"\033Ox", "\033[[Z"}, "? ?"},
        {{"\033x"}, "?"},        // Alt and a letter
        {{"\033[1\r"}, "? 13"},  // broken off by Enter
        {{"\033[", "|", "c"}, "? 99"},
        {{"\r\177\b\t\xe0\x01"}, "13 127 8 9 224 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.pieces), c.keys) << "pieces: " << testing::PrintToString(c.pieces);
    }
}

// What a terminal sends on its own (a title report, a device status
// string) is one swallowed key, never typed text.
TEST(KeyDecoder, TerminalStringsAreSwallowedWhole) {
    const struct {
        std::vector<std::string> pieces;
        const char* keys;
    } cases[] = {
        {{"\033]0;title\a", "a"}, "? 97"},          // OSC ended by BEL
        {{"\033]0;ti", "tle\033", "\\b"}, "? 98"},  // OSC ended by ESC \, in pieces
        {{"\033P1$r0m\033\\"}, "?"},                // DCS
        {{"\033_x\033^y\a"}, "? ?"},                // APC cut short by the next string
        {{"\033]0;" + std::string(500, 't') + "\a", "c"}, "? 99"},
        {{"\033]0;cut", "|", "d"}, "? 100"},  // no end in time
        {{"\033]0;x\033[A"}, "? Up"},         // an Escape that starts a key ends it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.pieces), c.keys) << "pieces: " << testing::PrintToString(c.pieces);
    }
}

TEST(KeyDecoder, WaitsOnlyWhileASequenceIsUnfinished) {
    KeyDecoder decoder(commonKeySequences());
    const unsigned char escape = 27, bracket = '[', up = 'A';
    decoder.feed(&escape, 1);
    EXPECT_TRUE(decoder.pending());
    decoder.feed(&bracket, 1);
    EXPECT_TRUE(decoder.pending());
    decoder.feed(&up, 1);
    EXPECT_FALSE(decoder.pending());
}

TEST(KeyDecoder, LongParametersAreSwallowedAsOneKey) {
    std::string longest = "\033[" + std::string(200, '1') + "~x";
    EXPECT_EQ(decode({longest}), "? 120");
}

TEST(KeyDecoder, TheFirstEntryForTheSameBytesHolds) {
    std::vector<KeySequence> table{{"\033[A", KeyEvent{functionKeyCode, scanF1}}};
    for (auto& entry : commonKeySequences()) table.push_back(entry);
    table.push_back({"\b", KeyEvent{cursorKeyCode, scanLeft}});  // a single byte stays that byte
    KeyDecoder decoder(table);
    const std::string bytes = "\033[A\b";
    decoder.feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    KeyEvent key;
    ASSERT_TRUE(decoder.next(key));
    EXPECT_EQ(key.ch, 0);
    EXPECT_EQ(key.scan, scanF1);
    ASSERT_TRUE(decoder.next(key));
    EXPECT_EQ(key.ch, 8);
    EXPECT_FALSE(decoder.next(key));
}

}  // namespace
