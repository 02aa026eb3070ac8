// The texts the runner reports with: quoted words, reasons for return
// codes, and the "script:line: text: message" form.
#pragma once

#include <string>

#include "platform/platform.h"

namespace runner {

// The text in double quotes, with '"', '\' and control bytes escaped, so
// that blanks and empty words show.
std::string quoted(const std::string& text);

// A short reason for a return code of the platform layer.
std::string reasonText(APIRET rc);

// "kovranex-run: NAME:N: TEXT: MESSAGE"
std::string lineMessage(const std::string& scriptName, int number, const std::string& text,
                        const std::string& message);

}  // namespace runner
