#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/fake/FakeClock.h"

namespace mirvane {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(Clock, MillisecondPausesSaturateInsteadOfOverflowing) {
  struct Case {
    int64_t millis;
    int64_t micros;
  } cases[] = {{0, 0}, {180, 180'000}, {-5, -5'000}, {kMax / 1000, kMax / 1000 * 1000},
               {kMax / 1000 + 1, kMax}, {kMax, kMax}, {kMin, kMin}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.millis);
    EXPECT_EQ(Clock::millisToMicros(c.millis), c.micros);
    fake::FakeClock clock;
    clock.advance(1);
    clock.sleepMillis(c.millis);
    EXPECT_EQ(clock.sleeps().back().durationMicros, c.micros);
    EXPECT_EQ(clock.nowMicros(), c.micros > 0 ? (c.micros == kMax ? kMax : 1 + c.micros) : 1);
  }
}

}  // namespace
}  // namespace mirvane
