// Turns the bytes a terminal sends into keys: escape sequences from a table,
// unknown sequences and terminal strings (ESC ] ... BEL, ESC P ... ESC \)
// swallowed whole, a lone Escape told apart by a timeout that the caller
// keeps.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "backend.h"

namespace platform {

// The bytes one key sends and the key they stand for.
struct KeySequence {
    std::string bytes;
    KeyEvent key;
};

// The ESC [ and ESC O forms most terminals send for the cursor, edit and
// function keys, whatever their terminfo entry says.
std::vector<KeySequence> commonKeySequences();

class KeyDecoder {
public:
    // Entries that do not start with Escape are left out: a single byte is
    // always the key of that character.  For bytes listed twice the first
    // entry holds.
    explicit KeyDecoder(const std::vector<KeySequence>& table);

    void feed(const unsigned char* bytes, size_t count);
    // Takes the oldest decoded key; false when none is ready.
    bool next(KeyEvent& key);
    // Bytes of an unfinished sequence are waiting for more.
    bool pending() const { return !partial_.empty(); }
    // No further byte came in time: what waits becomes a key (Escape alone
    // is the Escape key).
    void expire();

    // Bytes kept of an unfinished sequence at most.
    static constexpr size_t longestSequence = 32;

private:
    void decode();
    const KeySequence* exact(const std::string& bytes) const;
    bool startsLonger(const std::string& bytes) const;

    std::vector<KeySequence> table_;
    std::string partial_;
    std::deque<KeyEvent> ready_;
};

}  // namespace platform
