#pragma once
// The Chromium-family browsers the helper can drive on Linux: the counterpart of Chrome's
// bundle identifiers, how each one is started and where its processes keep their profile.
#include <optional>
#include <string>
#include <vector>

namespace mirvane::linux_backend {

struct ChromiumBrowser {
  // Full paths of the browser's main executable, or file names of it and of its launchers.
  std::vector<std::string> executables;
  std::string productName;       // the name a user sees
  std::string bundleIdentifier;  // the Chrome bundle identifier it stands for
  std::string command;           // what starts it from PATH
  std::string defaultProfile;    // profile folder under the configuration folder when none is given
};

// The browser behind this executable path or file name, if it is one of the family.
const ChromiumBrowser* chromiumBrowserAt(const std::string& executable);
// Commands that start the browsers with this bundle identifier, most preferred first.
std::vector<std::string> browserCommandsFor(const std::string& bundleIdentifier);
// Executables that stand in for a bundle of this name ("Google Chrome"), most preferred first.
std::vector<std::string> executablesForBundleName(const std::string& bundleName);

// Makes a browser command line that the helper starts scriptable: DevTools over the browser's
// pipe (which startProgram hands to a keeper; nothing listens on a port another account could
// reach) and a profile folder of its own, since a browser already running on the user's profile
// would swallow the launch. A command line that asks for a debugging port itself keeps it. Other
// programs' command lines are left alone. Gives a reason when the browser must not be started.
std::optional<std::string> makeBrowserScriptable(std::vector<std::string>& argv);

// `$XDG_RUNTIME_DIR/<name>-<uid>` (or under /tmp), made private to this user; "" when that name
// is taken by something that is not a folder of this user's that only it can open.
std::string privateRuntimeFolder(const std::string& name);

// The profile folder a running browser uses, from its command line or the family's default.
std::string profileFolderOf(const std::vector<std::string>& arguments, const ChromiumBrowser& browser);

}  // namespace mirvane::linux_backend
