#include "platform/linux/browser/ChromiumFamily.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/linux/apps/LinuxProcesses.h"

namespace mirvane::linux_backend {
namespace {

// Debian's Chromium is the browser of these machines; it plays Google Chrome's part.
const ChromiumBrowser kBrowsers[] = {
    {{"/opt/google/chrome/chrome", "google-chrome", "google-chrome-stable"}, "Google Chrome", "com.google.Chrome",
     "google-chrome", "google-chrome"},
    {{"/opt/google/chrome-beta/chrome", "google-chrome-beta"}, "Google Chrome Beta", "com.google.Chrome.beta",
     "google-chrome-beta", "google-chrome-beta"},
    {{"/opt/google/chrome-unstable/chrome", "google-chrome-unstable"}, "Google Chrome Canary",
     "com.google.Chrome.canary", "google-chrome-unstable", "google-chrome-unstable"},
    {{"chromium"}, "Chromium", "com.google.Chrome", "chromium", "chromium"},
    {{"chromium-browser"}, "Chromium", "com.google.Chrome", "chromium-browser", "chromium"},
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

bool hasOption(const std::vector<std::string>& argv, const std::string& option) {
  for (const auto& arg : argv)
    if (arg == option || arg.rfind(option + "=", 0) == 0) return true;
  return false;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string privateRuntimeFolder(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base = runtime && *runtime ? runtime : "/tmp";
  std::string dir = base + "/" + name + "-" + std::to_string(getuid());
  mkdir(dir.c_str(), 0700);
  // Another user could have made this name first in a shared folder: use it only if it is ours.
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
    return {};
  return dir;
}

const ChromiumBrowser* chromiumBrowserAt(const std::string& executable) {
  const std::string name = fileNameOf(executable);
  for (const auto& browser : kBrowsers)
    for (const auto& key : browser.executables)
      if (key.front() == '/' ? executable == key : name == key) return &browser;
  return nullptr;
}

std::vector<std::string> browserCommandsFor(const std::string& bundleIdentifier) {
  std::vector<std::string> commands;
  for (const auto& browser : kBrowsers)
    if (browser.bundleIdentifier == bundleIdentifier) commands.push_back(browser.command);
  return commands;
}

std::vector<std::string> executablesForBundleName(const std::string& bundleName) {
  for (const auto& standIn : kStandIns)
    if (bundleName == standIn.bundleName) return standIn.executables;
  return {};
}

std::optional<std::string> makeBrowserScriptable(std::vector<std::string>& argv) {
  if (argv.empty() || !chromiumBrowserAt(argv[0])) return std::nullopt;
  std::vector<std::string> extra;
  if (!hasOption(argv, "--remote-debugging-port") && !hasOption(argv, "--remote-debugging-pipe"))
    extra.push_back("--remote-debugging-pipe");
  if (!hasOption(argv, "--user-data-dir")) {
    std::string profile = privateRuntimeFolder("mirvane-chrome");
    if (profile.empty()) return "The browser profile folder of the helper is not private to this user.";
    extra.push_back("--user-data-dir=" + profile);
  }
  extra.push_back("--no-first-run");
  // Chromium refuses to run as root with its sandbox on.
  if (geteuid() == 0 && !hasOption(argv, "--no-sandbox")) extra.push_back("--no-sandbox");
  argv.insert(argv.begin() + 1, extra.begin(), extra.end());
  return std::nullopt;
}

std::string profileFolderOf(const std::vector<std::string>& arguments, const ChromiumBrowser& browser) {
  if (auto dir = optionValue(arguments, "--user-data-dir")) {
    // A browser that rewrote its process title leaves a following plain argument (a URL) glued
    // to the value: drop trailing words until the folder exists.
    std::string folder = *dir;
    while (!isDirectory(folder) && folder.find(' ') != std::string::npos) folder.resize(folder.rfind(' '));
    return folder;
  }
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string base = config && *config ? config : std::string(home ? home : "") + "/.config";
  return base + "/" + browser.defaultProfile;
}

}  // namespace mirvane::linux_backend
