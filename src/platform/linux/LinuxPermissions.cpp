#include "platform/linux/LinuxPermissions.h"

#include <chrono>

#include "platform/linux/apps/LinuxProcesses.h"
#include "platform/linux/browser/DevToolsEndpoint.h"
#include "platform/linux/x11/XcbSupport.h"

namespace mirvane::linux_backend {
namespace {

constexpr int kGranted = 0;
constexpr int kNotPermitted = -1743;
constexpr int kProcessNotFound = -600;
constexpr auto kProbeTimeout = std::chrono::milliseconds(500);

}  // namespace

bool LinuxPermissions::screenCaptureAllowed() {
  xcb_connection_t* c = ewmh_.connection();
  if (!c) return false;
  XcbPtr<xcb_get_image_reply_t> pixel(
      xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, ewmh_.root(), 0, 0, 1, 1, ~0u), nullptr));
  return pixel != nullptr;
}

int LinuxPermissions::automationConsent(const std::string& bundleIdentifier, bool) {
  bool running = false;
  for (const auto& browser : runningBrowsers(ownDisplay())) {
    if (browser.bundleIdentifier != bundleIdentifier) continue;
    running = true;
    if (reachEndpoint(browser, kProbeTimeout)) return kGranted;
  }
  return running ? kNotPermitted : kProcessNotFound;
}

}  // namespace mirvane::linux_backend
