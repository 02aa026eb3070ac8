// The program entry: takes the terminal, runs the shell over it, and gives
// the terminal back.
#include <cstdio>
#include <cstring>

#include "kovranex_version.h"
#include "platform/posix_backend.h"

#include "shell/startup.h"

namespace {

const char usage[] =
    "Usage: kovranex [CONFIGURATION-FILE]\n"
    "       kovranex --help | --version\n"
    "Full-screen menu shell for the TAR.EXE and TAPE.EXE tape kit: its numbered\n"
    "menus create, list, compare and extract tape archives and control the tape.\n"
    "Each choice runs at once, or is written to a .CMD script for kovranex-run.\n"
    "\n"
    "CONFIGURATION-FILE is the settings file, at most 31 characters; the default\n"
    "is KOVRANEX.CFG in the current directory.  When it cannot be opened, the\n"
    "directory of the kit is asked for once (answer K:) and the file is created.\n"
    "\n"
    "Needs a terminal of at least 80 x 25.  Drives: C: is the home directory, K:\n"
    "the kit, Z: the root /, and ~/.config/kovranex/drives (or the file that\n"
    "KOVRANEX_DRIVES names) adds or replaces drives.  See kovranex(1).\n";

}  // namespace

int main(int argc, char** argv) {
    // Only these two first arguments are options; anything else names the
    // configuration file, as it always has.
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kovranex %s\n", kovranex::kVersion);
        return 0;
    }
    platform::PosixBackend terminal;
    std::string error = terminal.open();
    if (!error.empty()) {
        std::fprintf(stderr, "kovranex: %s\n", error.c_str());
        return 2;
    }
    // On SIGINT, SIGTERM or SIGHUP the settings are saved and the script
    // closed before the terminal is given back.
    terminal.setTerminationHandler([](int) { shellTerminate(); });
    platform::setBackend(&terminal);
    int result = kovranexMain(argc, argv);
    terminal.restore();
    platform::setBackend(nullptr);
    return result;
}
