#pragma once
#include "platform/Clock.h"

namespace mirvane {

// The real clock: steady time and nanosleep.
class SystemClock final : public Clock {
 public:
  int64_t nowMicros() override;
  void sleepMicros(int64_t micros) override;
  std::chrono::system_clock::time_point wallNow() override;
};

}  // namespace mirvane
