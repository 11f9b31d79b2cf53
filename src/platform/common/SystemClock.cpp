#include "platform/common/SystemClock.h"

#include <errno.h>
#include <time.h>

namespace mirvane {

int64_t SystemClock::nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SystemClock::sleepMicros(int64_t micros) {
  if (micros <= 0) return;
  timespec left{static_cast<time_t>(micros / 1000000), static_cast<long>((micros % 1000000) * 1000)};
  // A signal must not cut a required pause short.
  while (nanosleep(&left, &left) == -1 && errno == EINTR) {
  }
}

std::chrono::system_clock::time_point SystemClock::wallNow() { return std::chrono::system_clock::now(); }

}  // namespace mirvane
