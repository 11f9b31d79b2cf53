#pragma once
// Virtual time: a sleep advances it at once and is logged, so tests check pauses exactly.
#include <limits>
#include <vector>

#include "platform/Clock.h"

namespace mirvane::fake {

class FakeClock final : public Clock {
 public:
  struct Sleep {
    int64_t atMicros;        // virtual time when the sleep began
    int64_t durationMicros;  // as asked (a negative request is logged as asked, and does not move time)
  };

  int64_t nowMicros() override { return now_; }
  void sleepMicros(int64_t micros) override {
    sleeps_.push_back({now_, micros});
    if (micros > 0) now_ = micros > std::numeric_limits<int64_t>::max() - now_ ? std::numeric_limits<int64_t>::max() : now_ + micros;
  }
  std::chrono::system_clock::time_point wallNow() override {
    return wallOrigin_ + std::chrono::microseconds(now_);
  }

  // Moves time on without a logged sleep (for things that take time on their own).
  void advance(int64_t micros) { now_ += micros; }
  void setWallOrigin(std::chrono::system_clock::time_point origin) { wallOrigin_ = origin; }
  const std::vector<Sleep>& sleeps() const { return sleeps_; }
  void clearSleeps() { sleeps_.clear(); }

 private:
  int64_t now_ = 0;
  std::chrono::system_clock::time_point wallOrigin_ =
      std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
  std::vector<Sleep> sleeps_;
};

}  // namespace mirvane::fake
