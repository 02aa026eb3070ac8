// The texts the runner reports with: quoted words and the
// "script:line: text: message" form.  Reasons for return codes are the
// platform's (platformErrorText).
#pragma once

#include <string>

namespace runner {

// The text in double quotes, with '"', '\' and control bytes escaped, so
// that blanks and empty words show.
std::string quoted(const std::string& text);

// "kovranex-run: NAME:N: TEXT: MESSAGE"
std::string lineMessage(const std::string& scriptName, int number, const std::string& text, const std::string& message);

}  // namespace runner
