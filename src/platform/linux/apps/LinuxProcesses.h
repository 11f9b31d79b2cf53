#pragma once
// Processes as applications: the executable behind a pid, its command line, the name a user knows
// it by, and the bundle identifier that stands in for the macOS one. Linux has no application
// bundles; the Chromium-family browsers get the identifiers of Google Chrome's bundles, so that
// browser control recognises them.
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
// A /proc/PID/exe target without the " (deleted)" the kernel adds once the file was replaced on
// disk (an upgrade while the program runs): that path still names the program.
std::string withoutDeletedMark(std::string path);
bool processExists(pid_t pid);
ProcessDescription describeProcess(pid_t pid);

// The arguments a process was started with, program included. A program that rewrote its title
// (Chromium does) leaves one string of space-joined words; it is split before each option.
std::vector<std::string> commandLineOf(pid_t pid);
// The value of a variable in the environment a process was started with; nothing when it is not
// set or not readable (another user's process).
std::optional<std::string> environmentValueOf(pid_t pid, const std::string& name);
// Whether two X display names ("host:display.screen") name the same display; the screen does not
// matter, and no host, "unix" and "localhost" are all this machine.
bool sameDisplay(const std::string& a, const std::string& b);
// The X display this process works on ($DISPLAY), or "" when it has none.
std::string ownDisplay();

// The value of "--option=value" in a command line, if given.
std::optional<std::string> optionValue(const std::vector<std::string>& arguments, const std::string& option);

// The last component of a path.
std::string fileNameOf(const std::string& path);

}  // namespace mirvane::linux_backend
