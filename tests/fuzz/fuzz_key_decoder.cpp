// Fuzz target for the key decoder.  A byte 0xFF in the input marks where
// the wait for further bytes runs out.  Between two such marks the bytes
// are fed once whole and once one at a time: both must give the same keys,
// each key must come from the bytes, and nothing may wait after the wait
// ran out.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/key_decoder.h"

namespace {

using platform::KeyDecoder;
using platform::KeyEvent;

const std::vector<platform::KeySequence>& table() {
    static const std::vector<platform::KeySequence> keys = [] {
        // Odd entries as terminfo may give them: a prefix of others, and
        // one that opens what is otherwise a longer sequence.
        std::vector<platform::KeySequence> t{{"\033[25~", KeyEvent{platform::functionKeyCode, platform::scanF11}},
                                             {"\033[", KeyEvent{platform::functionKeyCode, platform::scanF10}},
                                             {"\033[[", KeyEvent{platform::cursorKeyCode, platform::scanHome}}};
        for (auto& entry : platform::commonKeySequences()) t.push_back(entry);
        return t;
    }();
    return keys;
}

void drain(KeyDecoder& decoder, std::vector<KeyEvent>& keys) {
    for (KeyEvent key; decoder.next(key);) keys.push_back(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KeyDecoder whole(table()), single(table());
    std::vector<KeyEvent> wholeKeys, singleKeys;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0xFF) continue;
        whole.feed(data + start, i - start);
        for (size_t k = start; k < i; ++k) single.feed(data + k, 1);
        drain(whole, wholeKeys);
        drain(single, singleKeys);
        if (i < size) {
            whole.expire();
            single.expire();
            if (whole.pending() || single.pending()) abort();
        }
        start = i + 1;
    }
    drain(whole, wholeKeys);
    drain(single, singleKeys);
    if (wholeKeys.size() != singleKeys.size() || wholeKeys.size() > size) abort();
    for (size_t k = 0; k < wholeKeys.size(); ++k) {
        const KeyEvent a = wholeKeys[k], b = singleKeys[k];
        if (a.ch != b.ch || a.scan != b.scan) abort();
        if (a.scan != 0 && a.ch != platform::functionKeyCode && a.ch != platform::cursorKeyCode) abort();
    }
    return 0;
}
