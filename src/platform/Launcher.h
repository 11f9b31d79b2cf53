#pragma once
// Opening an application the way the desktop opens it, waiting a bounded time for the platform
// to confirm the launch.
#include <cstdint>
#include <optional>
#include <string>

namespace mirvane {

struct LaunchReport {
  // The platform confirmed the launch (with an application or an error) within the wait.
  bool completed = false;
  // The process id of the running application that was reported.
  std::optional<int> processId;
  // The platform's localized description of a launch failure.
  std::optional<std::string> error;
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Opens the application bundle at `bundlePath` with the default configuration and blocks for at
  // most `waitMicros` microseconds for the confirmation. A confirmation that arrives later is dropped.
  virtual LaunchReport openApplication(const std::string& bundlePath, int64_t waitMicros) = 0;
};

}  // namespace mirvane
