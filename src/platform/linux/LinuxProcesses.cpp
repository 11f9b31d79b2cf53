#include "platform/linux/LinuxProcesses.h"

#include <signal.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace mirvane::linux_backend {
namespace {

struct BrowserExecutable {
  const char* path;      // the executable's full path, or a file name matched anywhere
  const char* name;      // the product name a user sees
  const char* bundleId;  // the Chrome bundle identifier it stands for
  const char* command;   // what starts it from PATH
  const char* profile;   // its default profile folder under the user's configuration folder
};

// Debian's Chromium is the browser of these machines; it plays Google Chrome's part.
constexpr BrowserExecutable kBrowsers[] = {
    {"/opt/google/chrome/chrome", "Google Chrome", "com.google.Chrome", "google-chrome", "google-chrome"},
    {"/opt/google/chrome-beta/chrome", "Google Chrome Beta", "com.google.Chrome.beta", "google-chrome-beta",
     "google-chrome-beta"},
    {"/opt/google/chrome-unstable/chrome", "Google Chrome Canary", "com.google.Chrome.canary",
     "google-chrome-unstable", "google-chrome-unstable"},
    {"chromium", "Chromium", "com.google.Chrome", "chromium", "chromium"},
    {"chromium-browser", "Chromium", "com.google.Chrome", "chromium-browser", "chromium"},
};

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const BrowserExecutable* browserFor(const std::string& path) {
  for (const auto& b : kBrowsers) {
    std::string key = b.path;
    if (key.front() == '/' ? path == key : baseName(path) == key) return &b;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> executablePathOf(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buffer[4096];
  ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return std::nullopt;
  std::string path(buffer, static_cast<size_t>(n));
  // An executable replaced on disk while running (an upgrade) is still that program.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  return path;
}

bool processExists(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

ProcessDescription describeProcess(pid_t pid) {
  ProcessDescription d;
  d.executablePath = executablePathOf(pid).value_or("");
  if (const BrowserExecutable* browser = browserFor(d.executablePath)) {
    d.name = browser->name;
    d.bundleIdentifier = browser->bundleId;
    return d;
  }
  if (!d.executablePath.empty()) {
    d.name = baseName(d.executablePath);
    return d;
  }
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::getline(comm, d.name);
  if (const BrowserExecutable* browser = browserFor(d.name)) {
    d.name = browser->name;
    d.bundleIdentifier = browser->bundleId;
  }
  return d;
}

std::vector<std::string> launchCommandsFor(const std::string& bundleIdentifier) {
  std::vector<std::string> commands;
  for (const auto& b : kBrowsers)
    if (bundleIdentifier == b.bundleId) commands.emplace_back(b.command);
  return commands;
}

namespace {

std::vector<std::string> commandLineOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (size_t start = 0; start < raw.size();) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string configHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config";
  return "";
}

}  // namespace

std::vector<BrowserProcess> runningBrowsers(const std::string& bundleIdentifier) {
  std::vector<BrowserProcess> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    auto exe = executablePathOf(static_cast<pid_t>(pid));
    if (!exe) continue;
    const BrowserExecutable* browser = browserFor(*exe);
    if (!browser || bundleIdentifier != browser->bundleId) continue;
    std::vector<std::string> args = commandLineOf(static_cast<pid_t>(pid));
    // Renderers, the GPU process and the zygote carry --type=; the main process does not.
    bool helper = false;
    for (const auto& a : args) helper = helper || a.rfind("--type=", 0) == 0;
    if (helper) continue;
    std::string base = configHome();
    found.push_back({static_cast<pid_t>(pid), std::move(args), base.empty() ? "" : base + "/" + browser->profile});
  }
  closedir(proc);
  return found;
}

}  // namespace mirvane::linux_backend
