#include "platform/linux/apps/DesktopEntries.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "platform/common/ChildProcess.h"
#include "platform/linux/browser/BrowserLaunch.h"
#include "platform/linux/browser/ChromiumFamily.h"
#include "platform/linux/browser/DevToolsEndpoint.h"
#include "platform/linux/apps/LinuxProcesses.h"

namespace mirvane::linux_backend {
namespace {

constexpr char kEntrySuffix[] = ".desktop";
constexpr char kBundleExtension[] = "app";

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string stem(const std::string& name) {
  auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The keys of the [Desktop Entry] group (unlocalised ones only), values with string escapes undone.
std::optional<std::map<std::string, std::string>> readEntry(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::map<std::string, std::string> keys;
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inGroup) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    if (key.find('[') != std::string::npos) continue;
    std::string raw = line.substr(eq + 1);
    size_t start = raw.find_first_not_of(' ');
    raw = start == std::string::npos ? "" : raw.substr(start);
    std::string value;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) {
        char c = raw[++i];
        value += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
      } else {
        value += raw[i];
      }
    }
    keys.emplace(std::move(key), std::move(value));
  }
  return keys;
}

bool isLaunchable(const std::map<std::string, std::string>& keys) {
  auto type = keys.find("Type");
  auto hidden = keys.find("Hidden");
  return type != keys.end() && type->second == "Application" && keys.count("Exec") &&
         !(hidden != keys.end() && hidden->second == "true");
}

std::string findExecutable(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

bool ownsManagedWindow(EwmhReader& ewmh, pid_t pid) {
  for (const auto& window : ewmh.windowOwners())
    if (window.pid == static_cast<uint32_t>(pid)) return true;
  return false;
}

// A browser has finished launching, for the helper, once its DevTools endpoint answers and the
// window manager manages a window of it: the browser methods that follow a launch look for that
// window and drive the page at once. The endpoint answers well before the window is mapped.
// A browser already running on the same profile takes the launch over: the started process hands
// it its command line and leaves, and that browser is the one launched. Its pid, the started one's
// while it runs, or nothing when it ended without a browser to hand over to.
std::optional<pid_t> awaitBrowserReady(EwmhReader& ewmh, RunningChild& child, const std::string& profile,
                                       std::chrono::microseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const pid_t pid = child.pid();
  bool endpointAnswered = false;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto browsers = runningBrowsers(ownDisplay());
    if (!child.running()) {
      for (const auto& browser : browsers)
        if (browser.profileFolder == profile) return browser.pid;
      return std::nullopt;
    }
    if (!endpointAnswered)
      for (const auto& browser : browsers)
        if (browser.pid == pid && reachEndpoint(browser, std::chrono::milliseconds(200))) endpointAnswered = true;
    if (endpointAnswered && ownsManagedWindow(ewmh, pid)) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pid;
}

LaunchReport failure(std::string message) { return {true, std::nullopt, std::move(message)}; }

}  // namespace

std::optional<std::vector<std::string>> execArguments(const std::string& exec) {
  std::vector<std::string> args;
  std::string current;
  bool inToken = false, quoted = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size() && std::string("\"`$\\").find(exec[i + 1]) != std::string::npos) {
        current += exec[++i];
      } else {
        current += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (inToken) args.push_back(std::move(current));
      current.clear();
      inToken = false;
      continue;
    }
    inToken = true;
    if (c == '"') {
      quoted = true;
    } else if (c == '%' && i + 1 < exec.size()) {
      // Field codes stand for files, URLs and icons handed over by a file manager: we hand none.
      if (exec[++i] == '%') current += '%';
    } else {
      current += c;
    }
  }
  if (quoted) return std::nullopt;
  if (inToken) args.push_back(std::move(current));
  // A token that was only a field code leaves nothing behind.
  std::erase_if(args, [](const std::string& a) { return a.empty(); });
  if (args.empty()) return std::nullopt;
  return args;
}

std::vector<std::string> DesktopEntryFolders::applicationFolders() {
  std::vector<std::string> folders;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome && *dataHome)
    folders.push_back(std::string(dataHome) + "/applications");
  else if (home && *home)
    folders.push_back(std::string(home) + "/.local/share/applications");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (end > start) folders.push_back(dirs.substr(start, end - start) + "/applications");
    start = end + 1;
  }
  return folders;
}

std::optional<std::vector<AppFolderEntry>> DesktopEntryFolders::contents(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return std::nullopt;
  std::vector<AppFolderEntry> entries;
  while (dirent* e = readdir(dir.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    AppFolderEntry entry{folder + "/" + name, "", stem(name)};
    auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) entry.extension = name.substr(dot + 1);
    if (endsWith(name, kEntrySuffix)) {
      // Only entries that start an application are bundles; links and hidden entries are not.
      auto keys = readEntry(entry.path);
      if (keys && isLaunchable(*keys)) {
        entry.extension = kBundleExtension;
        auto displayName = keys->find("Name");
        if (displayName != keys->end() && !displayName->second.empty()) entry.name = displayName->second;
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

LaunchReport DesktopEntryLauncher::openApplication(const std::string& bundlePath, int64_t waitMicros) {
  std::vector<std::string> argv;
  if (endsWith(bundlePath, kEntrySuffix)) {
    auto keys = readEntry(bundlePath);
    if (!keys) return failure("The application “" + fileNameOf(bundlePath) + "” could not be opened because it does not exist.");
    if (!isLaunchable(*keys))
      return failure("The file “" + fileNameOf(bundlePath) + "” is not an application entry.");
    auto args = execArguments(keys->at("Exec"));
    if (!args) return failure("The application “" + fileNameOf(bundlePath) + "” has no valid command line.");
    argv = std::move(*args);
  } else {
    // A bundle path that names no entry may still name a browser that we know how to start.
    for (const auto& executable : executablesForBundleName(stem(fileNameOf(bundlePath)))) {
      if (!findExecutable(executable).empty()) {
        argv = {executable};
        break;
      }
    }
    if (argv.empty())
      return failure("The application “" + stem(fileNameOf(bundlePath)) + "” could not be found.");
  }
  if (findExecutable(argv[0]).empty())
    return failure("The application “" + fileNameOf(bundlePath) + "” could not be opened: " + argv[0] +
                   " is not an executable program.");
  if (auto problem = makeBrowserScriptable(argv)) return failure(*problem);

  SpawnOptions options;
  options.newProcessGroup = true;  // the application outlives the helper and its signals
  // Qt applications show their tree on the accessibility bus only when told to.
  options.environment = {"QT_ACCESSIBILITY=1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
  auto started = startProgram(argv, options);
  if (started.problem) return failure(*started.problem);
  auto& child = started.child;
  if (!child) return failure("The application “" + fileNameOf(bundlePath) + "” could not be started.");
  std::optional<pid_t> pid = child->pid();
  if (const ChromiumBrowser* browser = chromiumBrowserAt(argv[0]))
    pid = awaitBrowserReady(ewmh_, *child, profileFolderOf(argv, *browser), std::chrono::microseconds(waitMicros));
  child->detach();
  if (!pid) return {true, std::nullopt, std::nullopt};
  return {true, static_cast<int>(*pid), std::nullopt};
}

}  // namespace mirvane::linux_backend
