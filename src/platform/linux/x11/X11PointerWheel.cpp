#include "platform/linux/x11/X11PointerWheel.h"

#include <X11/extensions/XTest.h>

namespace mirvane::linux_backend {

void postWheelClicks(Display* d, WheelDirection direction, int64_t clicks) {
  auto button = static_cast<unsigned int>(direction);
  for (int64_t i = 0; i < clicks; ++i) {
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
  }
}

}  // namespace mirvane::linux_backend
