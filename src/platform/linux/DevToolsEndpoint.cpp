#include "platform/linux/DevToolsEndpoint.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/linux/ChromiumFamily.h"
#include "platform/linux/DevToolsClient.h"

namespace mirvane::linux_backend {
namespace {

constexpr auto kProbeTimeout = std::chrono::milliseconds(3000);
constexpr char kPortFile[] = "DevToolsActivePort";

std::string baseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<uint16_t> parsePort(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

std::vector<std::string> commandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::optional<std::string> optionValue(const std::vector<std::string>& args, const std::string& option) {
  const std::string prefix = option + "=";
  for (const auto& arg : args)
    if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
  return std::nullopt;
}

std::string profileFolder(const std::vector<std::string>& args, const ChromiumBrowser& browser) {
  if (auto dir = optionValue(args, "--user-data-dir")) return *dir;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string base = config && *config ? config : std::string(home ? home : "") + "/.config";
  return base + "/" + browser.defaultProfile;
}

}  // namespace

std::vector<DebuggableBrowser> runningBrowsers() {
  std::vector<DebuggableBrowser> found;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return found;
  while (dirent* e = readdir(proc.get())) {
    pid_t pid = 0;
    std::string_view name = e->d_name;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || end != name.data() + name.size()) continue;
    auto args = commandLine(pid);
    if (args.empty()) continue;
    auto browser = chromiumBrowserNamed(baseName(args[0]));
    if (!browser) continue;
    // Renderers, the GPU process and other helpers carry --type=; only the browser listens.
    if (optionValue(args, "--type")) continue;
    DebuggableBrowser process{pid, browser->executable, {}};
    if (auto port = optionValue(args, "--remote-debugging-port"))
      if (auto value = parsePort(*port)) process.candidatePorts.push_back(*value);
    std::ifstream portFile(profileFolder(args, *browser) + "/" + kPortFile);
    std::string line;
    if (std::getline(portFile, line))
      if (auto value = parsePort(line))
        if (std::find(process.candidatePorts.begin(), process.candidatePorts.end(), *value) ==
            process.candidatePorts.end())
          process.candidatePorts.push_back(*value);
    found.push_back(std::move(process));
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return found;
}

EndpointSearch findDevToolsEndpoint() {
  EndpointSearch search;
  for (const auto& browser : runningBrowsers()) {
    search.reach = BrowserReach::notScriptable;
    for (uint16_t port : browser.candidatePorts) {
      try {
        Json version = devToolsHttpGet(port, "/json/version", kProbeTimeout);
        auto url = version.value("webSocketDebuggerUrl", std::string());
        // ws://127.0.0.1:PORT/devtools/browser/ID: the path starts after the host.
        auto hostStart = url.find("//");
        auto pathStart = hostStart == std::string::npos ? std::string::npos : url.find('/', hostStart + 2);
        if (pathStart == std::string::npos) continue;
        search.reach = BrowserReach::scriptable;
        search.endpoint = DevToolsEndpoint{browser.pid, port, url.substr(pathStart)};
        return search;
      } catch (const DevToolsError&) {
        // A stale port file, or a port that another program now holds: try the next one.
      }
    }
  }
  return search;
}

}  // namespace mirvane::linux_backend
