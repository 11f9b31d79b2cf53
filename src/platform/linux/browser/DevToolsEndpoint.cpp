#include "platform/linux/browser/DevToolsEndpoint.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>
#include <set>

#include "platform/linux/browser/BrowserLaunch.h"
#include "platform/linux/browser/ChromiumFamily.h"
#include "platform/linux/browser/DevToolsClient.h"
#include "platform/linux/apps/LinuxProcesses.h"
#include "platform/linux/x11/XClients.h"

namespace mirvane::linux_backend {
namespace {

constexpr auto kProbeTimeout = std::chrono::milliseconds(3000);
constexpr char kPortFile[] = "DevToolsActivePort";

// A port number, leading digits only: a rewritten process title may glue a URL after it.
std::optional<uint16_t> parsePort(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || (end != text.data() + text.size() && *end != ' ') || value == 0 || value > 65535)
    return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

std::vector<DebuggableBrowser> runningBrowsers(const std::string& display) {
  std::vector<DebuggableBrowser> found;
  const std::set<pid_t> clients = localClientPids(display);
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return found;
  while (dirent* e = readdir(proc.get())) {
    pid_t pid = 0;
    std::string_view name = e->d_name;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || end != name.data() + name.size()) continue;
    auto executable = executablePathOf(pid);
    const ChromiumBrowser* browser = executable ? chromiumBrowserAt(*executable) : nullptr;
    if (!browser) continue;
    auto args = commandLineOf(pid);
    // Renderers, the GPU process and other helpers carry --type=; only the browser listens.
    if (args.empty() || optionValue(args, "--type")) continue;
    // On this display: a client of its X server, or started for it (a browser that has not
    // connected yet, or one drawing through Wayland from the same session).
    if (!clients.count(pid) && !sameDisplay(environmentValueOf(pid, "DISPLAY").value_or(""), display)) continue;
    DebuggableBrowser process{pid, browser->bundleIdentifier, {}, profileFolderOf(args, *browser),
                              keeperSocketOf(pid).value_or("")};
    if (auto port = optionValue(args, "--remote-debugging-port"))
      if (auto value = parsePort(*port)) process.candidatePorts.push_back(*value);
    std::ifstream portFile(process.profileFolder + "/" + kPortFile);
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

std::optional<DevToolsEndpoint> reachEndpoint(const DebuggableBrowser& browser, std::chrono::milliseconds timeout) {
  if (!browser.keeperSocket.empty()) {
    try {
      DevToolsSocket(KeeperAddress{browser.keeperSocket}, timeout, nullptr)
          .call("Browser.getVersion", Json::object(), std::nullopt, timeout);
      return DevToolsEndpoint{browser.pid, browser.keeperSocket, 0, ""};
    } catch (const DevToolsError&) {
      // The keeper is gone (the browser is quitting) or it is not answering.
    }
  }
  for (uint16_t port : browser.candidatePorts) {
    try {
      Json version = devToolsHttpGet(port, "/json/version", timeout);
      auto url = version.value("webSocketDebuggerUrl", std::string());
      // ws://127.0.0.1:PORT/devtools/browser/ID: the path starts after the host.
      auto hostStart = url.find("//");
      auto pathStart = hostStart == std::string::npos ? std::string::npos : url.find('/', hostStart + 2);
      if (pathStart != std::string::npos) return DevToolsEndpoint{browser.pid, "", port, url.substr(pathStart)};
    } catch (const DevToolsError&) {
      // A stale port file, or a port that another program now holds: try the next one.
    }
  }
  return std::nullopt;
}

EndpointSearch findDevToolsEndpoint(const std::string& display) {
  EndpointSearch search;
  for (const auto& browser : runningBrowsers(display)) {
    search.reach = BrowserReach::notScriptable;
    if ((search.endpoint = reachEndpoint(browser, kProbeTimeout))) {
      search.reach = BrowserReach::scriptable;
      return search;
    }
  }
  return search;
}

}  // namespace mirvane::linux_backend
