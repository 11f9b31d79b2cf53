#include "platform/linux/ChromiumFamily.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace mirvane::linux_backend {
namespace {

const ChromiumBrowser kBrowsers[] = {
    {"chromium", "com.google.Chrome", "chromium"},
    {"chromium-browser", "com.google.Chrome", "chromium"},
    {"chrome", "com.google.Chrome", "google-chrome"},
    {"google-chrome", "com.google.Chrome", "google-chrome"},
    {"google-chrome-stable", "com.google.Chrome", "google-chrome"},
    {"google-chrome-beta", "com.google.Chrome.beta", "google-chrome-beta"},
    {"google-chrome-unstable", "com.google.Chrome.canary", "google-chrome-unstable"},
};

struct BundleStandIn {
  const char* bundleName;
  std::vector<std::string> executables;
};

const BundleStandIn kStandIns[] = {
    {"Google Chrome", {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"}},
    {"Google Chrome Beta", {"google-chrome-beta"}},
    {"Google Chrome Canary", {"google-chrome-unstable"}},
    {"Chromium", {"chromium", "chromium-browser"}},
};

}  // namespace

std::optional<ChromiumBrowser> chromiumBrowserNamed(const std::string& executableName) {
  for (const auto& browser : kBrowsers)
    if (browser.executable == executableName) return browser;
  return std::nullopt;
}

std::vector<std::string> executablesForBundleName(const std::string& bundleName) {
  for (const auto& standIn : kStandIns)
    if (bundleName == standIn.bundleName) return standIn.executables;
  return {};
}

std::string helperBrowserProfile() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base = runtime && *runtime ? runtime : "/tmp";
  std::string dir = base + "/mirvane-chrome-" + std::to_string(getuid());
  mkdir(dir.c_str(), 0700);
  // Another user could have made this name first in a shared folder: use it only if it is ours.
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
    return {};
  return dir;
}

}  // namespace mirvane::linux_backend
