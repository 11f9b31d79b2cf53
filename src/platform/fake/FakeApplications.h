#pragma once
// Fake application folders, and launches with scripted outcomes and delays on virtual time.
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/AppFolders.h"
#include "platform/Launcher.h"
#include "platform/fake/FakeClock.h"

namespace mirvane::fake {

class FakeAppFolders final : public AppFolders {
 public:
  std::vector<std::string> applicationFolders() override { return folders; }
  std::optional<std::vector<AppFolderEntry>> contents(const std::string& folder) override;

  // The platform's folders, in order (the fixed /Applications is added by the service).
  std::vector<std::string> folders;
  // Entry names of each readable folder, in listing order ("Safari.app", "Utilities", ...).
  // A folder without an entry here cannot be read.
  std::map<std::string, std::vector<std::string>> entries;
};

class FakeLauncher final : public Launcher {
 public:
  struct Outcome {
    int64_t delayMicros = 0;  // virtual time until the platform confirms
    std::optional<int> processId;
    std::optional<std::string> error;
  };

  explicit FakeLauncher(FakeClock& clock) : clock_(clock) {}
  LaunchReport openApplication(const std::string& bundlePath, int64_t waitMicros) override;

  // Outcome per bundle path; a path without one fails as a missing application.
  std::map<std::string, Outcome> outcomes;
  // Paths opened, in order.
  std::vector<std::string> opened;
  // Called with the path when a launch succeeds in time (e.g. to add the process to the workspace).
  std::function<void(const std::string&, int)> onLaunched;

 private:
  FakeClock& clock_;
};

}  // namespace mirvane::fake
