// TAPE.EXE's words: the const table, parsing a command line into a word
// and its operand, and carrying the word out on a tape medium.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "kit/media/tape_medium.h"

namespace kit::tape {

enum class Operand { None, Count, BlockSize };

using TapeAction = int (*)(media::TapeMedium& tape, long operand, std::ostream& out, std::ostream& err);

struct TapeWord {
    const char* name;
    Operand operand;
    media::TapeAccess access;  // how the word opens the tape
    const char* usage;  // the word with its operand, for --help
    const char* help;
    TapeAction action;
};

const std::vector<TapeWord>& tapeWords();

enum ExitCode { kExitOk = 0, kExitTape = 1, kExitUsage = 2 };

struct TapeCommand {
    const TapeWord* word = nullptr;
    long operand = 0;
};

// The words after the program name: the word (either case) and its operand.
// False with a reason for a usage error.
bool parseTapeCommand(const std::vector<std::string>& words, TapeCommand& out, std::string& why);

// Carries the command out, printing one line on out, or the reason on err;
// returns the exit code.
int runTapeCommand(media::TapeMedium& tape, const TapeCommand& command, std::ostream& out, std::ostream& err);

}  // namespace kit::tape
