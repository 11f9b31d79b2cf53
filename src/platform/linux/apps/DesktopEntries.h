#pragma once
// Applications on a Linux desktop: desktop entries stand in for application bundles. An entry
// "*.desktop" in an applications folder is a bundle named by its Name= key; opening it runs its
// Exec= command line without a shell, field codes removed.
#include <string>
#include <vector>

#include "platform/AppFolders.h"
#include "platform/Launcher.h"
#include "platform/linux/x11/EwmhReader.h"

namespace mirvane::linux_backend {

class DesktopEntryFolders final : public AppFolders {
 public:
  // $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS entry's applications folder.
  std::vector<std::string> applicationFolders() override;
  std::optional<std::vector<AppFolderEntry>> contents(const std::string& folder) override;
};

class DesktopEntryLauncher final : public Launcher {
 public:
  explicit DesktopEntryLauncher(EwmhReader& ewmh) : ewmh_(ewmh) {}
  // Starts the entry's command (or, for a bundle path that names no entry, a Chromium-family
  // browser known by that name) and reports the new process; it runs on after the helper. A
  // browser is reported once it can be driven (within the wait), anything else at once.
  LaunchReport openApplication(const std::string& bundlePath, int64_t waitMicros) override;

 private:
  EwmhReader& ewmh_;
};

// The argument vector of an Exec= value: quoting and escapes undone, field codes removed.
// Nothing when the value is malformed (an unterminated quote) or empty.
std::optional<std::vector<std::string>> execArguments(const std::string& exec);

}  // namespace mirvane::linux_backend
