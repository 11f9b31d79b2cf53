#pragma once
// The running applications and which of them is in front, and the means to bring one forward.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane {

struct RunningApplication {
  int32_t pid = 0;
  std::optional<std::string> bundleIdentifier;  // reverse-DNS identifier, absent when it has none
  std::optional<std::string> localizedName;     // the name the user sees
};

enum class ActivationOption {
  allWindows,         // bring every window of the application forward
  ignoringOtherApps,  // take the front even when the user is working in another application
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  // The application that receives key events, if any.
  virtual std::optional<RunningApplication> frontmostApplication() = 0;
  // Every running application with a user interface, in the system's order.
  virtual std::vector<RunningApplication> runningApplications() = 0;
  // The running application with this pid, if there is one.
  virtual std::optional<RunningApplication> runningApplication(int32_t pid) = 0;
  // Asks the application to come to the front; the system may refuse. Returns at once.
  virtual void activate(int32_t pid, ActivationOption option) = 0;
  // The window that receives key events, by its window number (the window list's handle), if any.
  virtual std::optional<int64_t> frontmostWindow() = 0;
  // Asks the system to raise this one window and give it the keyboard, leaving every other window
  // (its application's included) where it is; the system may refuse. Returns at once.
  virtual void activateWindow(int64_t windowNumber) = 0;
  // A mark of the windows as they are now (their stacking, the front window, what they show).
  virtual uint64_t windowChangeMark() = 0;
  // Waits until the windows change after `mark` was taken, at most `micros`; true when they did.
  // It returns when the system tells of the change, so a caller that waits for a state sees it as
  // soon as it holds.
  virtual bool awaitWindowChange(uint64_t mark, int64_t micros) = 0;
  // Opens (launches or reopens) the application with this bundle identifier and returns once
  // the request is done; failures are not reported.
  virtual void openApplication(const std::string& bundleIdentifier) = 0;
  // This process as an accessory: no menu bar or dock presence of its own.
  virtual bool isAccessory() = 0;
  virtual void becomeAccessory() = 0;
};

}  // namespace mirvane
