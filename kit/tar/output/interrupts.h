// The run's stop: asked for by SIGINT, SIGTERM or SIGHUP, or by the
// reader of the output going away; the operation stops at the next member
// and leaves the tape readable.
#pragma once

namespace kit::tar {

// Set by SIGINT, SIGTERM or SIGHUP: the operation stops at the next member
// and leaves the tape readable.
bool interrupted();
void watchInterrupts();
// Stops the run as an interrupt does: the reader of its output is gone.
void stopRun();

}  // namespace kit::tar
