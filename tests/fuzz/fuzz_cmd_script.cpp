// Fuzz target for the .CMD script parser: any bytes give lines and errors
// that account for every line of the text, each within its bounds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/argv_split.h"
#include "runner/program_line.h"
#include "runner/script_parser.h"

namespace {

void require(bool condition) {
    if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    runner::ParsedScript script = runner::parseScript(text);

    size_t lineEnds = 0;
    for (char c : text) lineEnds += c == '\n';
    size_t expected = lineEnds + (!text.empty() && text.back() != '\n' ? 1 : 0);
    require(script.lines.size() + script.errors.size() == expected);

    int previous = 0;
    for (const auto& line : script.lines) {
        require(line.number > previous && line.number <= static_cast<int>(expected));
        previous = line.number;
        require(line.text.find('\n') == std::string::npos);
        require(line.text.find('\0') == std::string::npos);
        switch (line.kind) {
        case runner::LineKind::Drive: require(line.drive >= 'A' && line.drive <= 'Z'); break;
        case runner::LineKind::Program: {
            require(!line.command.empty() && line.command[0] != ' ');
            require(line.text.find(line.command) != std::string::npos);
            auto words = platform::splitArguments(line.command);
            require(!words.empty());
            runner::argumentZero(words[0], words);
            break;
        }
        case runner::LineKind::ChangeDir:
        case runner::LineKind::Erase:
        case runner::LineKind::EchoText: require(line.text.find(line.argument) != std::string::npos); break;
        default: break;
        }
    }
    for (const auto& error : script.errors) {
        require(error.number >= 1 && error.number <= static_cast<int>(expected));
        require(!error.message.empty());
    }
    return 0;
}
