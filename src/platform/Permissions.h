#pragma once
// Privacy permissions other than accessibility trust (which the Accessibility facility answers):
// screen capture, the shareable-content request that registers the helper for it, and the
// consent to send Apple events to another application.
#include <functional>
#include <string>

namespace mirvane {

class Permissions {
 public:
  virtual ~Permissions() = default;
  // Whether this process may capture the screen. Never prompts. Throws PlatformFault(noDisplay)
  // when there is no display to ask.
  virtual bool screenCaptureAllowed() = 0;
  // Asks the user for screen capture access; the answer is learnt by asking again later.
  virtual void requestScreenCaptureAccess() = 0;
  // Starts one request for the shareable content (on-screen windows, desktop windows included).
  // `completed` is called at most once, on any thread, whenever the request ends; the caller
  // must not rely on it being called at all.
  virtual void requestShareableContent(std::function<void()> completed) = 0;
  // The consent to automate the application `bundleIdentifier` (any event class and id):
  // 0 granted, -1743 denied, -1744 the user would be asked, -1712 the application did not
  // answer in time (a fault, not a decision), any other code: undecided.
  // With `askUserIfNeeded` the system may show its consent prompt first.
  virtual int automationConsent(const std::string& bundleIdentifier, bool askUserIfNeeded) = 0;
};

}  // namespace mirvane
