// TAPE.EXE: one tape word per run on the virtual tape or the drive TAPE names.
#include <iostream>
#include <string>
#include <vector>

#include "kit/opener/kit_start.h"
#include "kit/opener/tape_open.h"
#include "kit/tape/tape_commands.h"
#include "kovranex_version.h"

namespace {

// Runs a single tape command from the command line to an exit code. Help and version are answered
// first, without starting the kit or opening a tape. Otherwise the words are parsed before the
// tape is opened, so a usage error does not touch it. The parsed word supplies the access mode for
// opening, then its action runs on the medium, and the close that follows can still change the
// exit code.
void printHelp() {
    std::cout << "Usage: TAPE.EXE WORD [OPERAND]\n"
                 "Controls the tape: the image or device named by TAPE, else the virtual tape\n"
                 "$XDG_DATA_HOME/kovranex/tape.tap. Words may be given in either case.\n\n";
    // Each word's help in a column from 24, folded at blanks to fit 80.
    const size_t column = 24, width = 80 - column;
    for (const kit::tape::TapeWord& word : kit::tape::tapeWords()) {
        std::string usage = word.usage;
        // Pads or cuts the usage to 22 characters, which with the two leading blanks makes 24.
        usage.resize(column - 2, ' ');
        std::string help = word.help;
        std::cout << "  " << usage;
        while (help.size() > width) {
            // The blank may stand at index 56 itself, leaving a full line of 56 characters.
            // Without a usable blank the text is cut at 56, so each pass shortens it.
            size_t cut = help.rfind(' ', width);
            if (cut == std::string::npos || cut == 0) cut = width;
            std::cout << help.substr(0, cut) << "\n" << std::string(column, ' ');
            help.erase(0, help.find_first_not_of(' ', cut));
        }
        std::cout << help << "\n";
    }
    std::cout << "\nExit status: 0 done, 1 tape condition (no tape, beginning or end of tape,\n"
                 "end of data, damaged image, drive busy, I/O error), 2 usage error.\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() == 1 && words[0] == "--help") {
        printHelp();
        return kit::tape::kExitOk;
    }
    if (words.size() == 1 && words[0] == "--version") {
        std::cout << "TAPE.EXE (KOVRANEX) " << kovranex::kVersion << "\n";
        return kit::tape::kExitOk;
    }
    const kit::opener::KitStart start = kit::opener::startKitProgram();
    // These errors are printed but do not stop the run.
    for (const std::string& bad : start.mapErrors) std::cerr << "TAPE.EXE: " << bad << "\n";

    kit::tape::TapeCommand command;
    std::string why;
    if (!kit::tape::parseTapeCommand(words, command, why)) {
        std::cerr << "TAPE.EXE: " << why << "\n";
        return kit::tape::kExitUsage;
    }
    kit::media::OpenedTape tape;
    if (kit::media::TapeResult r = kit::opener::openTape(start.env, command.word->access, tape); !r.ok()) {
        std::cerr << "TAPE.EXE: " << r.detail << "\n";
        return kit::tape::kExitTape;
    }
    for (const std::string& notice : tape.notices) std::cerr << "TAPE.EXE: note: " << notice << "\n";
    int rc = kit::tape::runTapeCommand(*tape.medium, command, std::cout, std::cerr);
    // Closing comes after a failed command too, and a failed close turns even a successful command
    // into kExitTape.
    if (kit::media::TapeResult r = tape.medium->close(); !r.ok()) {
        std::cerr << "TAPE.EXE: " << r.detail << "\n";
        rc = kit::tape::kExitTape;
    } else if (!r.note.empty()) {
        std::cerr << "TAPE.EXE: note: " << r.note << "\n";
    }
    return rc;
}
