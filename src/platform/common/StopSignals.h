#pragma once
// SIGTERM, SIGHUP and SIGINT end the helper the way the end of its input does: the request being
// served is answered, then everything the helper holds is handed over or closed in order
// (clipboard text to the keeper, a recording finalised, children reaped) before it exits 0.
namespace mirvane {

// From now on, each of those signals swaps descriptor `inputFd` for a pipe that has already
// ended, so the next read there (or the one the signal interrupts) sees end of input. A second
// signal of the same kind ends the process at once.
void endInputOnStopSignals(int inputFd);

}  // namespace mirvane
