#include "platform/common/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace mirvane {
namespace {

int endedPipe = -1;
int input = 0;

void endInput(int) {
  const int savedErrno = errno;
  dup2(endedPipe, input);  // async-signal-safe: the reader simply meets end of input
  errno = savedErrno;
}

}  // namespace

void endInputOnStopSignals(int inputFd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  close(ends[1]);
  endedPipe = ends[0];
  input = inputFd;
  struct sigaction action {};
  action.sa_handler = endInput;
  sigemptyset(&action.sa_mask);
  // Other calls go on after the handler; a second signal of the kind takes its default effect.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &action, nullptr);
}

}  // namespace mirvane
