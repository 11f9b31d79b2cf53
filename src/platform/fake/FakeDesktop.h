#pragma once
// The fake desktop: a complete backend that keeps its state as plain data a test sets and reads.
#include "platform/Platform.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeClock.h"

namespace mirvane::fake {

class FakeDesktop {
 public:
  FakeDesktop() = default;
  FakeDesktop(const FakeDesktop&) = delete;
  FakeDesktop& operator=(const FakeDesktop&) = delete;

  // The facilities as services see them; valid while this desktop lives.
  Platform platform();

  FakeClock clock;
  FakeAccessibility accessibility;
};

}  // namespace mirvane::fake
