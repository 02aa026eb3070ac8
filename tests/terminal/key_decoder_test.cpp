// The key decoder alone: sequences whole even in pieces, Escape alone,
// unknown sequences swallowed, ordinary bytes as they are.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::KeyDecoder;
using platform::KeyEvent;

// Pieces fed one after the other; "|" between pieces means the wait for
// further bytes ran out there.
std::string decode(const std::vector<std::string>& pieces) {
    KeyDecoder decoder(platform::commonKeySequences());
    std::string keys;
    for (const auto& piece : pieces) {
        if (piece == "|")
            decoder.expire();
        else
            decoder.feed(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    }
    for (KeyEvent key; decoder.next(key);) {
        if (!keys.empty()) keys += ' ';
        keys += std::to_string(key.ch);
        keys += '/';
        keys += std::to_string(key.scan);
    }
    return keys;
}

TEST(KeyDecoder, DecodesKeys) {
    const struct {
        std::vector<std::string> pieces;
        const char* keys;
    } cases[] = {
        {{"\033[A"}, "224/72"},
        {{"\033", "[", "1", "5", "~"}, "0/63"},               // in pieces, still one key
        {{"\033[2", "4~\033O", "P"}, "0/134 0/59"},
        {{"\033[[A"}, "0/59"},                                // the Linux console's F1
        {{"\033OD\033[3~\033[6~"}, "224/75 224/83 224/81"},
        {{"\033", "|"}, "27/0"},                              // Escape alone
        {{"\033", "|", "x"}, "27/0 120/0"},
        {{"\033\033[B"}, "27/0 224/80"},
        {{"\033\r"}, "27/0 13/0"},
        {{"\033[1;5A", "a"}, "0/0 97/0"},                     // unknown: one key, swallowed
        {{"\033[9", "9~", "b"}, "0/0 98/0"},
        {{"\033Ox", "\033[[Z"}, "0/0 0/0"},
        {{"\033x"}, "0/0"},                                   // Alt and a letter
        {{"\033[1\r"}, "0/0 13/0"},                           // broken off by Enter
        {{"\033[", "|", "c"}, "0/0 99/0"},
        {{"\r\177\b\t\xe0\x01"}, "13/0 127/0 8/0 9/0 224/0 1/0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.pieces), c.keys) << "pieces: " << testing::PrintToString(c.pieces);
    }
}

TEST(KeyDecoder, WaitsOnlyWhileASequenceIsUnfinished) {
    KeyDecoder decoder(platform::commonKeySequences());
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
    EXPECT_EQ(decode({longest}), "0/0 120/0");
}

TEST(KeyDecoder, TheFirstEntryForTheSameBytesHolds) {
    std::vector<platform::KeySequence> table{{"\033[A", KeyEvent{0, 0x3B}}};
    for (auto& entry : platform::commonKeySequences()) table.push_back(entry);
    table.push_back({"\b", KeyEvent{0xE0, 0x4B}});  // a single byte stays that byte
    KeyDecoder decoder(table);
    const std::string bytes = "\033[A\b";
    decoder.feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    KeyEvent key;
    ASSERT_TRUE(decoder.next(key));
    EXPECT_EQ(key.ch, 0);
    EXPECT_EQ(key.scan, 0x3B);
    ASSERT_TRUE(decoder.next(key));
    EXPECT_EQ(key.ch, 8);
    EXPECT_FALSE(decoder.next(key));
}

}  // namespace
