#pragma once
// The bundle of platform facilities that services are built with. A backend (the Linux desktop
// or the fake one) owns the facilities; this only refers to them.
#include "platform/Accessibility.h"
#include "platform/Clock.h"

namespace mirvane {

struct Platform {
  Clock& clock;
  Accessibility& accessibility;
};

}  // namespace mirvane
