// Fuzz target for the .CMD script parser: any bytes give lines and errors
// that account for every line of the text, each within its bounds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/argv_split.h"
#include "platform/kit_program.h"
#include "runner/script_parser.h"

namespace {

void require(bool condition) {
    if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    runner::ParsedScript script = runner::parseScript(text);

    // CR LF, LF and a lone CR each end a line; a last line without one is
    // a line too (an error unless blank).
    size_t lineEnds = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lineEnds;
    const bool unended = !text.empty() && text.back() != '\n' && text.back() != '\r';
    size_t expected = lineEnds + (unended ? 1 : 0);
    require(script.lines.size() + script.errors.size() == expected);
    require(!script.lineEnds == (lineEnds == 0));

    int previous = 0;
    for (const auto& line : script.lines) {
        require(line.number > previous && line.number <= static_cast<int>(expected));
        previous = line.number;
        require(line.text.find_first_of("\r\n") == std::string::npos);
        require(line.text.find('\0') == std::string::npos);
        switch (line.kind) {
        case runner::LineKind::Drive: require(line.drive >= 'A' && line.drive <= 'Z'); break;
        case runner::LineKind::Program: {
            require(!line.command.empty() && line.command[0] != ' ');
            require(line.text.find(line.command) != std::string::npos);
            auto words = platform::splitArguments(line.command);
            require(!words.empty());
            require(platform::kitArgumentZero(words[0].c_str(), line.command.c_str()) != nullptr);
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
