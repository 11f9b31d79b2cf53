#pragma once
// Processes as applications: the executable behind a pid, the name a user knows it by, and the
// bundle identifier that stands in for the macOS one. Linux has no application bundles; the
// Chromium-family browsers get the identifiers of Google Chrome's bundles from a small table of
// browser executables, so that browser control recognises them.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace mirvane::linux_backend {

struct ProcessDescription {
  std::string executablePath;  // "" when it cannot be read (another user's process)
  std::string name;            // the browser's product name, else the executable's file name
  std::optional<std::string> bundleIdentifier;
};

// The resolved /proc/PID/exe, or nothing.
std::optional<std::string> executablePathOf(pid_t pid);
bool processExists(pid_t pid);
ProcessDescription describeProcess(pid_t pid);

// Commands that start the application with this bundle identifier, in order of preference.
std::vector<std::string> launchCommandsFor(const std::string& bundleIdentifier);

// A running browser's main process (not one of its helper processes) and where its profile is.
struct BrowserProcess {
  pid_t pid = 0;
  std::vector<std::string> arguments;  // its command line, program included
  std::string defaultProfileDir;       // used when no --user-data-dir is given
};
// The browsers running for this bundle identifier, by scanning /proc.
std::vector<BrowserProcess> runningBrowsers(const std::string& bundleIdentifier);

}  // namespace mirvane::linux_backend
