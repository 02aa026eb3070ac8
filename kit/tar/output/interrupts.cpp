// SIGINT, SIGTERM and SIGHUP set the stop flag; the operation stops at the next
// member and ends the tape file properly.
#include <csignal>
#include <initializer_list>

#include "kit/tar/output/interrupts.h"

namespace kit::tar {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

// The first signal asks for a clean stop; a second one ends the program
// at once, as if nothing caught it.
void onSignal(int sig) {
    if (stopRequested) {
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    stopRequested = 1;
}

}  // namespace

bool interrupted() { return stopRequested != 0; }

void stopRun() { stopRequested = 1; }

void watchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace kit::tar
