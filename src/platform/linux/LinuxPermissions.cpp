#include "platform/linux/LinuxPermissions.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>

#include "platform/linux/LinuxProcesses.h"
#include "platform/linux/XcbSupport.h"

namespace mirvane::linux_backend {
namespace {

constexpr int kGranted = 0;
constexpr int kNotPermitted = -1743;
constexpr int kProcessNotFound = -600;
constexpr int kProbeTimeoutMs = 500;

// The DevTools port a browser listens on: from its command line, else from the port file it
// writes into its profile when started with port 0.
std::optional<int> devToolsPort(const BrowserProcess& browser) {
  std::string profile = browser.defaultProfileDir;
  std::optional<int> port;
  for (const auto& a : browser.arguments) {
    if (a.rfind("--remote-debugging-port=", 0) == 0) port = std::atoi(a.c_str() + 24);
    if (a.rfind("--user-data-dir=", 0) == 0) profile = a.substr(16);
  }
  if (!port) return std::nullopt;
  if (*port > 0 && *port < 65536) return port;
  std::ifstream file(profile + "/DevToolsActivePort");
  int written = 0;
  if (file >> written && written > 0 && written < 65536) return written;
  return std::nullopt;
}

// True when a DevTools HTTP endpoint answers its version query on the loopback port.
bool answersDevTools(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeTimeoutMs);
  auto waitFor = [&](short events) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, events, 0};
    // A peer that answered and closed signals POLLIN together with POLLHUP: the data still counts.
    return left.count() > 0 && poll(&p, 1, static_cast<int>(left.count())) == 1 && (p.revents & events);
  };
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || errno == EINPROGRESS) {
    const std::string request = "GET /json/version HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    if (waitFor(POLLOUT) && send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      std::string reply;
      char buffer[4096];
      while (reply.size() < 65536 && waitFor(POLLIN)) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, static_cast<size_t>(n));
      }
      ok = reply.rfind("HTTP/1.", 0) == 0 && reply.find(" 200 ") != std::string::npos &&
           reply.find("webSocketDebuggerUrl") != std::string::npos;
    }
  }
  close(fd);
  return ok;
}

}  // namespace

bool LinuxPermissions::screenCaptureAllowed() {
  xcb_connection_t* c = ewmh_.connection();
  if (!c) return false;
  XcbPtr<xcb_get_image_reply_t> pixel(
      xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, ewmh_.root(), 0, 0, 1, 1, ~0u), nullptr));
  return pixel != nullptr;
}

int LinuxPermissions::automationConsent(const std::string& bundleIdentifier, bool) {
  std::vector<BrowserProcess> browsers = runningBrowsers(bundleIdentifier);
  if (browsers.empty()) return kProcessNotFound;
  for (const auto& b : browsers)
    if (auto port = devToolsPort(b); port && answersDevTools(*port)) return kGranted;
  return kNotPermitted;
}

}  // namespace mirvane::linux_backend
