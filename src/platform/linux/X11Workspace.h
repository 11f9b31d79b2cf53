#pragma once
// Applications on X: a running application is a process that owns a managed window; the
// frontmost one owns the active window. Activation asks the window manager to activate one window
// (an application's active or top-most shown window), never to map or restore the others. This
// process never shows a window, so it is always an accessory.
#include "platform/Workspace.h"
#include "platform/linux/x11/EwmhReader.h"

namespace mirvane::linux_backend {

class X11Workspace final : public Workspace {
 public:
  explicit X11Workspace(EwmhReader& ewmh) : ewmh_(ewmh) {}
  std::optional<RunningApplication> frontmostApplication() override;
  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> runningApplication(int32_t pid) override;
  void activate(int32_t pid, ActivationOption option) override;
  std::optional<int64_t> frontmostWindow() override;
  void activateWindow(int64_t windowNumber) override;
  uint64_t windowChangeMark() override;
  bool awaitWindowChange(uint64_t mark, int64_t micros) override;
  // A running application of that identifier is activated; otherwise its executable is started.
  void openApplication(const std::string& bundleIdentifier) override;
  bool isAccessory() override { return true; }
  void becomeAccessory() override {}

 private:
  EwmhReader& ewmh_;
};

}  // namespace mirvane::linux_backend
