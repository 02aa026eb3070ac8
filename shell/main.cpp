// The program entry: takes the terminal, runs the shell over it, and gives
// the terminal back.
#include <cstdio>

#include "platform/posix_backend.h"

#include "shell/startup.h"

int main(int argc, char** argv) {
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
