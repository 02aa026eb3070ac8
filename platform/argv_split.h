// How an argument text becomes argument words: split at runs of blanks.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Splits text into words at runs of blanks; leading and trailing blanks
// make no empty words.  Nothing else is special: no quotes, no escapes.
std::vector<std::string> splitArguments(const std::string& text);

}  // namespace platform
