// The typed blocking factor turned into the text the settings store.
#pragma once

#include <cstddef>

// The leading number of a typed line: white space skipped, one optional
// sign, then the digits up to the first other character.  The field takes
// it as plain digits without sign or leading zeros, or as "" (the kit's
// default) when the number is zero or negative or there are no digits.
// A number above 999 does not fit: false, and text is left as it was.
bool blockingFactorText(const char* typed, char* text, size_t size);
