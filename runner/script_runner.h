// Carrying out a parsed script: the check before anything runs, the dry run
// and the run itself, one walk over the lines with the drive model's drive
// and directory state carried from line to line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "script_parser.h"

namespace runner {

struct RunOptions {
    bool keepGoing = false;  // go on after a failed line, fail at the end
    bool dryRun = false;     // describe what would run, change nothing
};

// Echoed lines and the dry run go to out, problems to err, each problem
// named by the script's name and the line number.
struct Reporter {
    std::ostream& out;
    std::ostream& err;
    std::string scriptName;
};

// No script the shell writes comes near this size; a larger file is not run.
constexpr long kLargestScript = 1 << 20;

// Exit codes besides a failed program's own.
enum : int { kExitFailedLine = 1, kExitRejected = 2, kExitCannotStart = 127, kExitSignalBase = 128 };

// The lines that cannot be carried out: an unknown command (neither a
// command word nor a program that resolves to an executable file) and a
// drive letter missing from the drive map.  The drive model and the working
// directory are as before when it returns.
std::vector<LineError> checkScript(const std::vector<ScriptLine>& lines);

// Runs the lines, or with dryRun describes them; the exit code.
int runScript(const std::vector<ScriptLine>& lines, const RunOptions& options, Reporter& reporter);

// Reads, parses and checks the whole file, then runs it; a script with any
// line that cannot be carried out runs nothing and gives kExitRejected, as
// does a file that is no regular file, is larger than kLargestScript, or is
// being written (locked) by another program.
int runScriptFile(const std::string& file, const RunOptions& options, Reporter& reporter);

}  // namespace runner
