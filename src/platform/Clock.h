#pragma once
// Time as the services see it: every pause of the helper goes through here.
#include <chrono>
#include <cstdint>
#include <limits>

namespace mirvane {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time in microseconds since an arbitrary origin.
  virtual int64_t nowMicros() = 0;
  // Blocks the request thread for `micros` microseconds; zero or less returns at once.
  virtual void sleepMicros(int64_t micros) = 0;
  // Wall-clock time, for names and stamps the caller sees.
  virtual std::chrono::system_clock::time_point wallNow() = 0;

  // Saturates instead of overflowing: a pause of billions of years is still a (very) long pause.
  void sleepMillis(int64_t millis) { sleepMicros(millisToMicros(millis)); }
  static int64_t millisToMicros(int64_t millis) {
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1000;
    if (millis > kLimit) return std::numeric_limits<int64_t>::max();
    if (millis < -kLimit) return std::numeric_limits<int64_t>::min();
    return millis * 1000;
  }
};

}  // namespace mirvane
