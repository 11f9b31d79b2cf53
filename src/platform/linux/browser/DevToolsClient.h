#pragma once
// A client of a Chromium-family browser's DevTools: one connection to the browser for protocol
// calls, either to the keeper of the pipe of a browser the helper started (a Unix socket, messages
// ended by NUL bytes) or to the WebSocket of a browser a person started with a loopback debugging
// port (whose version query is plain HTTP). Every call has a deadline; a connection that timed out
// or broke is not used again.
#include <chrono>
#include <cstdint>
#include <functional>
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

// The Unix socket of the keeper that holds a browser's debugging pipe.
struct KeeperAddress {
  std::string path;
};

// HTTP requests to one endpoint over a connection kept open between them.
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

// One connection to the browser, read by one pump: answers are matched to their commands by id,
// events go to the event handler, in the order the browser sent them. A command whose answer does
// not come in time is given up without closing the connection (its late answer is dropped), since
// a tab with a navigation pending holds page commands until the navigation commits.
class DevToolsSocket {
 public:
  using Clock = std::chrono::steady_clock;
  using EventHandler = std::function<void(const Json& event)>;

  // Connects to the browser's WebSocket at 127.0.0.1:`port``path`. Throws DevToolsError.
  DevToolsSocket(uint16_t port, const std::string& path, std::chrono::milliseconds timeout, EventHandler onEvent);
  // Connects to the keeper of the browser's pipe. Throws DevToolsError.
  DevToolsSocket(const KeeperAddress& keeper, std::chrono::milliseconds timeout, EventHandler onEvent);
  ~DevToolsSocket();
  DevToolsSocket(const DevToolsSocket&) = delete;
  DevToolsSocket& operator=(const DevToolsSocket&) = delete;

  // Sends one protocol command (to a target's session when given) and returns its id; the answer
  // is kept for awaitAnswer. Throws DevToolsError.
  int64_t send(const std::string& method, const Json& params, const std::optional<std::string>& sessionId);
  // Sends a command whose answer nobody waits for.
  void post(const std::string& method, const Json& params, const std::optional<std::string>& sessionId);
  // The answer's result object once it arrives, or nothing at the deadline, which `deadline` tells
  // anew after each message (an event may bring it forward). A protocol error answer throws
  // DevToolsError protocol.
  std::optional<Json> awaitAnswer(int64_t id, const std::function<Clock::time_point()>& deadline);
  // Hands over the messages that arrive until `done` holds or the deadline passes, which
  // `deadline` tells anew after each message; true when done.
  bool pumpUntil(const std::function<bool()>& done, const std::function<Clock::time_point()>& deadline);
  // Whether the answer to a command sent with `send` has arrived (it stays for awaitAnswer).
  bool hasAnswer(int64_t id) const;
  // Hands over the messages that have already arrived, without waiting.
  void pumpPending();
  // send and awaitAnswer in one; no answer in time throws DevToolsError timedOut.
  Json call(const std::string& method, const Json& params, const std::optional<std::string>& sessionId,
            std::chrono::milliseconds timeout);
  bool usable() const { return usable_; }

 private:
  struct Impl;
  struct Transport;
  struct WebSocketTransport;
  struct KeeperTransport;
  void startRead();
  void take(std::string_view message);
  // Runs the pump once: false when nothing happened before `deadline`.
  bool runOne(Clock::time_point deadline);

  std::unique_ptr<Impl> impl_;
  EventHandler onEvent_;
  int64_t nextId_ = 1;
  bool usable_ = true;
};

}  // namespace mirvane::linux_backend
