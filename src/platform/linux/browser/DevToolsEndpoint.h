#pragma once
// Finding the DevTools endpoint of a running Chromium-family browser: its main processes are
// found in /proc. A browser the helper started speaks over its pipe, through the keeper whose
// socket is named after it in the user's private folder; one a person started with a debugging port is reached there, the
// port read from its command line or from the port file (DevToolsActivePort) that the browser
// writes into its profile folder. Only browsers on the
// given X display count (its server's clients, or started for it): one on another display of
// the machine belongs to another desktop.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::linux_backend {

struct DebuggableBrowser {
  pid_t pid = 0;
  std::string bundleIdentifier;          // the Chrome bundle it stands for
  std::vector<uint16_t> candidatePorts;  // from --remote-debugging-port, then the port file
  std::string profileFolder;
  std::string keeperSocket;  // the keeper of its pipe, for a browser the helper started
};

struct DevToolsEndpoint {
  pid_t pid = 0;
  // Either the keeper of the browser's pipe, or a loopback port and its browser-level WebSocket.
  std::string keeperSocket;
  uint16_t port = 0;
  std::string browserSocketPath;
};

// Main browser processes of the Chromium family (no helper processes) started on `display`, by
// ascending pid.
std::vector<DebuggableBrowser> runningBrowsers(const std::string& display);

// The browser's endpoint if its keeper, or one of its candidate ports, answers the version query
// in time.
std::optional<DevToolsEndpoint> reachEndpoint(const DebuggableBrowser& browser, std::chrono::milliseconds timeout);

enum class BrowserReach { notRunning, notScriptable, scriptable };

// The first browser whose endpoint answers, and what was found.
struct EndpointSearch {
  BrowserReach reach = BrowserReach::notRunning;
  std::optional<DevToolsEndpoint> endpoint;
};
EndpointSearch findDevToolsEndpoint(const std::string& display);

}  // namespace mirvane::linux_backend
