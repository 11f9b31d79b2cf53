#include "platform/linux/x11/RootSpace.h"

namespace mirvane::linux_backend {

RootOrigin RootSpace::origin() { return originOf(monitors()); }

std::vector<Monitor> RootSpace::monitors() {
  if (!watch_.stale()) {
    std::lock_guard lock(mutex_);
    return monitors_;
  }
  auto monitors = ewmh_.monitors();
  std::lock_guard lock(mutex_);
  monitors_ = monitors;
  // Without a display there is nothing to keep.
  if (!monitors.empty()) watch_.read();
  return monitors;
}

RootOrigin RootSpace::originOf(const std::vector<Monitor>& monitors) {
  if (monitors.empty()) return {};
  return RootOrigin{monitors.front().x, monitors.front().y};
}

}  // namespace mirvane::linux_backend
