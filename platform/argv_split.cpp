// Argument text to argument words.
#include "argv_split.h"

namespace platform {

// Gathers characters into a word and ends it at each space, keeping only words that are not empty:
// " a  b " gives "a" and "b".
std::vector<std::string> splitArguments(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ') {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has no specified content, so it is emptied before reuse.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

}  // namespace platform
