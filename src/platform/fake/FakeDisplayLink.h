#pragma once
// A display link a test can break: while `losing` is set, every request counts as one during
// which the display went away.
#include "platform/DisplayLink.h"

namespace mirvane::fake {

class FakeDisplayLink final : public DisplayLink {
 public:
  void beginRequest() override { ++requests; }
  bool lostDuringRequest() override { return losing; }

  bool losing = false;
  int requests = 0;
};

}  // namespace mirvane::fake
