#pragma once
// Permissions on an X desktop. X asks no consent for capture: screen capture is allowed when the
// display answers a capture of one root pixel. Apple-event automation of Chrome stands for driving
// a Chromium-family browser over its DevTools endpoint: granted when a running browser of that
// identifier has a reachable endpoint, denied when it runs without one (the user must start it with
// --remote-debugging-port), "process not found" (-600) when none runs. Only browsers on the
// helper's own display count.
#include "platform/Permissions.h"
#include "platform/linux/x11/EwmhReader.h"

namespace mirvane::linux_backend {

class LinuxPermissions final : public Permissions {
 public:
  explicit LinuxPermissions(EwmhReader& ewmh) : ewmh_(ewmh) {}
  bool screenCaptureAllowed() override;
  void requestScreenCaptureAccess() override {}
  // X shares its content with every client: the request completes at once.
  void requestShareableContent(std::function<void()> completed) override { completed(); }
  // No consent prompt exists for DevTools, so asking the user changes nothing.
  int automationConsent(const std::string& bundleIdentifier, bool askUserIfNeeded) override;

 private:
  EwmhReader& ewmh_;
};

}  // namespace mirvane::linux_backend
