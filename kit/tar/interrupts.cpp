// SIGINT, SIGTERM and SIGHUP only set a flag; the operation stops at the
// next member and ends the tape file properly.
#include <csignal>

#include "operations.h"

namespace tar {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

}  // namespace

bool interrupted() { return stopRequested != 0; }

void watchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace tar
