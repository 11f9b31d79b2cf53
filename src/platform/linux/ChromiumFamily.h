#pragma once
// The Chromium-family browsers the helper can drive on Linux, and where their processes keep
// their profile: the counterpart of Chrome's bundle identifiers.
#include <optional>
#include <string>
#include <vector>

namespace mirvane::linux_backend {

struct ChromiumBrowser {
  std::string executable;        // file name of the browser's main executable or launcher
  std::string bundleIdentifier;  // the identifier it answers to
  std::string defaultProfile;    // profile folder under ~/.config when none is given
};

// The browser whose executable has this file name, if it is one of the family.
std::optional<ChromiumBrowser> chromiumBrowserNamed(const std::string& executableName);
// Executables that stand in for a bundle of this name ("Google Chrome"), most preferred first.
std::vector<std::string> executablesForBundleName(const std::string& bundleName);

// The helper's own profile folder for browsers it starts (created private to the user).
std::string helperBrowserProfile();

}  // namespace mirvane::linux_backend
