#pragma once
// A client of a Chromium-family browser's DevTools endpoint on loopback: plain HTTP requests for
// the target list, and one WebSocket to the browser for protocol calls. Every call has a deadline;
// a connection that timed out or broke is not used again.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/Json.h"

namespace mirvane::linux_backend {

struct DevToolsError : std::runtime_error {
  enum class Kind {
    unreachable,  // nothing answered at the endpoint
    broken,       // the connection failed during the call
    timedOut,     // no answer before the deadline
    protocol,     // the browser answered with a protocol error
  };
  DevToolsError(Kind kind, const std::string& message) : std::runtime_error(message), kind(kind) {}
  Kind kind;
};

// HTTP GET of `path` at 127.0.0.1:`port` on a connection of its own; the body parsed as JSON.
// Throws DevToolsError.
Json devToolsHttpGet(uint16_t port, const std::string& path, std::chrono::milliseconds timeout);

// HTTP requests to one endpoint over a connection kept open between them (the target list is read
// on every tab command: a new connection each time costs about as much as the answer).
class DevToolsHttpConnection {
 public:
  explicit DevToolsHttpConnection(uint16_t port);
  ~DevToolsHttpConnection();
  DevToolsHttpConnection(const DevToolsHttpConnection&) = delete;
  DevToolsHttpConnection& operator=(const DevToolsHttpConnection&) = delete;

  // GET of `path`, the body parsed as JSON. A kept connection that the browser closed meanwhile is
  // replaced once. Throws DevToolsError.
  Json get(const std::string& path, std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class DevToolsSocket {
 public:
  // Connects to the browser's WebSocket at 127.0.0.1:`port``path`. Throws DevToolsError.
  DevToolsSocket(uint16_t port, const std::string& path, std::chrono::milliseconds timeout);
  ~DevToolsSocket();
  DevToolsSocket(const DevToolsSocket&) = delete;
  DevToolsSocket& operator=(const DevToolsSocket&) = delete;

  // Sends one protocol command (to a target's session when given) and waits for its answer;
  // events that arrive meanwhile are dropped. The command's result object, or DevToolsError.
  Json call(const std::string& method, const Json& params, const std::optional<std::string>& sessionId,
            std::chrono::milliseconds timeout);
  bool usable() const { return usable_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int64_t nextId_ = 1;
  bool usable_ = true;
};

}  // namespace mirvane::linux_backend
