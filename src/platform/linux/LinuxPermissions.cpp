#include "platform/linux/LinuxPermissions.h"

#include <chrono>
#include <fstream>
#include <string>

#include "platform/PlatformFault.h"

#include "platform/linux/apps/LinuxProcesses.h"
#include "platform/linux/browser/DevToolsEndpoint.h"
#include "platform/linux/x11/XcbSupport.h"

namespace mirvane::linux_backend {
namespace {

constexpr int kGranted = 0;
constexpr int kNotPermitted = -1743;
constexpr int kProcessNotFound = -600;
constexpr int kTimedOut = -1712;
constexpr auto kProbeTimeout = std::chrono::milliseconds(500);

// Stopped by a signal (or a debugger): it answers nothing until it is continued.
bool processStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos || line.rfind(')') + 2 >= line.size())
    return false;
  const char state = line[line.rfind(')') + 2];
  return state == 'T' || state == 't';
}

}  // namespace

bool LinuxPermissions::screenCaptureAllowed() {
  xcb_connection_t* c = ewmh_.connection();
  // No server to ask is a fault of the desktop, not a refusal.
  if (!c) throw PlatformFault(PlatformFault::Kind::noDisplay);
  XcbPtr<xcb_get_image_reply_t> pixel(
      xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, ewmh_.root(), 0, 0, 1, 1, ~0u), nullptr));
  if (!pixel && xcb_connection_has_error(c)) throw PlatformFault(PlatformFault::Kind::displayLost);
  return pixel != nullptr;
}

int LinuxPermissions::automationConsent(const std::string& bundleIdentifier, bool) {
  bool running = false, stopped = false;
  for (const auto& browser : runningBrowsers(ownDisplay())) {
    if (browser.bundleIdentifier != bundleIdentifier) continue;
    running = true;
    if (reachEndpoint(browser, kProbeTimeout)) return kGranted;
    if (processStopped(browser.pid)) stopped = true;
  }
  if (stopped) return kTimedOut;
  return running ? kNotPermitted : kProcessNotFound;
}

}  // namespace mirvane::linux_backend
