#include "platform/linux/browser/DevToolsClient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <map>
#include <set>

#include "base/JsonReader.h"

namespace mirvane::linux_backend {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using local = asio::local::stream_protocol;
using Clock = std::chrono::steady_clock;

// Page scripts can answer with megabytes of text.
constexpr size_t kMaxMessage = size_t{256} << 20;

const tcp::endpoint loopback(uint16_t port) { return {asio::ip::make_address_v4("127.0.0.1"), port}; }

// Runs one asynchronous operation to completion or until the deadline (handlers of other
// operations pending on the same context run meanwhile). On a time-out the socket is closed (which
// ends the operation) and DevToolsError timedOut is thrown.
template <typename Socket, typename Start>
void runUntil(asio::io_context& io, Socket& socket, Clock::time_point deadline, Start start,
              DevToolsError::Kind failure) {
  bool done = false;
  beast::error_code result;
  start([&](beast::error_code ec, auto&&...) {
    result = ec;
    done = true;
  });
  while (!done) {
    if (io.stopped()) io.restart();
    if (io.run_one_until(deadline) == 0 && Clock::now() >= deadline) break;
  }
  if (!done) {
    beast::error_code ignored;
    socket.close(ignored);
    io.restart();
    while (!done && io.run_one() > 0) {
    }
    throw DevToolsError(DevToolsError::Kind::timedOut, "no answer from the DevTools endpoint in time");
  }
  if (result) throw DevToolsError(failure, result.message());
}

}  // namespace

Json devToolsHttpGet(uint16_t port, const std::string& path, std::chrono::milliseconds timeout) {
  return DevToolsHttpConnection(port).get(path, timeout);
}

struct DevToolsHttpConnection::Impl {
  explicit Impl(uint16_t port) : port(port) {}
  uint16_t port;
  asio::io_context io;
  tcp::socket socket{io};
  beast::flat_buffer buffer;
  bool open = false;

  void close() {
    beast::error_code ignored;
    socket.close(ignored);
    buffer.clear();
    open = false;
  }
  http::response<http::string_body> exchange(const std::string& path, Clock::time_point deadline) {
    if (!open) {
      runUntil(io, socket, deadline, [&](auto handler) { socket.async_connect(loopback(port), handler); },
               DevToolsError::Kind::unreachable);
      socket.set_option(tcp::no_delay(true));
      open = true;
    }
    http::request<http::empty_body> request{http::verb::get, path, 11};
    // The endpoint accepts only loopback host names, which keeps other web pages out.
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    request.keep_alive(true);
    http::response<http::string_body> response;
    try {
      runUntil(io, socket, deadline, [&](auto handler) { http::async_write(socket, request, handler); },
               DevToolsError::Kind::broken);
      runUntil(io, socket, deadline, [&](auto handler) { http::async_read(socket, buffer, response, handler); },
               DevToolsError::Kind::broken);
    } catch (const DevToolsError&) {
      close();
      throw;
    }
    if (!response.keep_alive()) close();
    return response;
  }
};

DevToolsHttpConnection::DevToolsHttpConnection(uint16_t port) : impl_(std::make_unique<Impl>(port)) {}
DevToolsHttpConnection::~DevToolsHttpConnection() { impl_->close(); }

Json DevToolsHttpConnection::get(const std::string& path, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const bool reused = impl_->open;
  http::response<http::string_body> response;
  try {
    response = impl_->exchange(path, deadline);
  } catch (const DevToolsError& e) {
    if (!reused || e.kind != DevToolsError::Kind::broken) throw;
    response = impl_->exchange(path, deadline);
  }
  if (response.result() != http::status::ok)
    throw DevToolsError(DevToolsError::Kind::protocol, "HTTP " + std::to_string(response.result_int()));
  Json body = readJson(response.body());
  if (body.is_discarded()) throw DevToolsError(DevToolsError::Kind::protocol, "unreadable DevTools answer");
  return body;
}

// How messages travel: WebSocket frames, or NUL-ended text on the keeper's socket.
struct DevToolsSocket::Transport {
  using ReadHandler = std::function<void(beast::error_code, std::string)>;
  virtual ~Transport() = default;
  virtual void asyncRead(ReadHandler handler) = 0;
  // Writes `text` (kept alive by the caller) before the deadline; throws DevToolsError broken.
  virtual void write(const std::string& text, Clock::time_point deadline) = 0;
  virtual void close() = 0;
};

struct DevToolsSocket::WebSocketTransport final : Transport {
  WebSocketTransport(asio::io_context& io, uint16_t port, const std::string& path, Clock::time_point deadline)
      : io(io), ws(io) {
    auto& socket = ws.next_layer();
    runUntil(io, socket, deadline, [&](auto handler) { socket.async_connect(loopback(port), handler); },
             DevToolsError::Kind::unreachable);
    socket.set_option(tcp::no_delay(true));
    ws.read_message_max(kMaxMessage);
    runUntil(io, socket, deadline,
             [&](auto handler) { ws.async_handshake("127.0.0.1:" + std::to_string(port), path, handler); },
             DevToolsError::Kind::unreachable);
    ws.text(true);
  }
  void asyncRead(ReadHandler handler) override {
    buffer.clear();
    ws.async_read(buffer, [this, handler = std::move(handler)](beast::error_code ec, size_t) {
      handler(ec, ec ? std::string() : beast::buffers_to_string(buffer.data()));
    });
  }
  void write(const std::string& text, Clock::time_point deadline) override {
    runUntil(io, ws.next_layer(), deadline, [&](auto handler) { ws.async_write(asio::buffer(text), handler); },
             DevToolsError::Kind::broken);
  }
  void close() override {
    beast::error_code ignored;
    ws.next_layer().close(ignored);
  }
  asio::io_context& io;
  websocket::stream<tcp::socket> ws;
  beast::flat_buffer buffer;
};

struct DevToolsSocket::KeeperTransport final : Transport {
  KeeperTransport(asio::io_context& io, const std::string& path, Clock::time_point deadline) : io(io), socket(io) {
    runUntil(io, socket, deadline, [&](auto handler) { socket.async_connect(local::endpoint(path), handler); },
             DevToolsError::Kind::unreachable);
  }
  void asyncRead(ReadHandler handler) override {
    asio::async_read_until(socket, asio::dynamic_buffer(pending, kMaxMessage), '\0',
                           [this, handler = std::move(handler)](beast::error_code ec, size_t length) {
                             if (ec) return handler(ec, std::string());
                             std::string message = pending.substr(0, length - 1);
                             pending.erase(0, length);
                             handler(ec, std::move(message));
                           });
  }
  void write(const std::string& text, Clock::time_point deadline) override {
    framed.assign(text);
    framed += '\0';
    runUntil(io, socket, deadline, [&](auto handler) { asio::async_write(socket, asio::buffer(framed), handler); },
             DevToolsError::Kind::broken);
  }
  void close() override {
    beast::error_code ignored;
    socket.close(ignored);
  }
  asio::io_context& io;
  local::socket socket;
  std::string pending;  // read past the last whole message
  std::string framed;
};

struct DevToolsSocket::Impl {
  asio::io_context io;
  std::unique_ptr<Transport> transport;
  bool reading = false;
  std::set<int64_t> awaited;        // commands whose answers are still wanted
  std::map<int64_t, Json> answers;  // arrived answers of those, whole messages
};

DevToolsSocket::DevToolsSocket(uint16_t port, const std::string& path, std::chrono::milliseconds timeout,
                               EventHandler onEvent)
    : impl_(std::make_unique<Impl>()), onEvent_(std::move(onEvent)) {
  impl_->transport = std::make_unique<WebSocketTransport>(impl_->io, port, path, Clock::now() + timeout);
}

DevToolsSocket::DevToolsSocket(const KeeperAddress& keeper, std::chrono::milliseconds timeout, EventHandler onEvent)
    : impl_(std::make_unique<Impl>()), onEvent_(std::move(onEvent)) {
  impl_->transport = std::make_unique<KeeperTransport>(impl_->io, keeper.path, Clock::now() + timeout);
}

DevToolsSocket::~DevToolsSocket() {
  impl_->transport->close();
  // Lets a read still pending finish (cancelled) while the stream exists.
  impl_->io.restart();
  impl_->io.poll();
}

void DevToolsSocket::startRead() {
  if (impl_->reading || !usable_) return;
  impl_->reading = true;
  impl_->transport->asyncRead([this](beast::error_code ec, std::string message) {
    impl_->reading = false;
    if (ec) {
      usable_ = false;
      return;
    }
    take(message);
    startRead();
  });
}

void DevToolsSocket::take(std::string_view text) {
  Json message = readJson(text);
  if (message.is_discarded() || !message.is_object()) return;
  auto id = message.find("id");
  if (id != message.end()) {
    if (!id->is_number_integer()) return;
    const int64_t number = id->get<int64_t>();
    if (impl_->awaited.count(number)) impl_->answers[number] = std::move(message);
    return;
  }
  if (message.contains("method") && onEvent_) onEvent_(message);
}

bool DevToolsSocket::runOne(Clock::time_point deadline) {
  if (!usable_) throw DevToolsError(DevToolsError::Kind::broken, "connection closed");
  startRead();
  if (impl_->io.stopped()) impl_->io.restart();
  const bool ran = impl_->io.run_one_until(deadline) > 0;
  if (!usable_) throw DevToolsError(DevToolsError::Kind::broken, "connection closed");
  return ran;
}

bool DevToolsSocket::pumpUntil(const std::function<bool()>& done, const std::function<Clock::time_point()>& deadline) {
  while (!done()) {
    const auto until = deadline();
    if (Clock::now() >= until) return false;
    runOne(until);
  }
  return true;
}

bool DevToolsSocket::hasAnswer(int64_t id) const { return impl_->answers.count(id) > 0; }

void DevToolsSocket::pumpPending() {
  if (!usable_) throw DevToolsError(DevToolsError::Kind::broken, "connection closed");
  startRead();
  if (impl_->io.stopped()) impl_->io.restart();
  while (impl_->io.poll() > 0 && usable_) {
  }
  if (!usable_) throw DevToolsError(DevToolsError::Kind::broken, "connection closed");
}

int64_t DevToolsSocket::send(const std::string& method, const Json& params,
                             const std::optional<std::string>& sessionId) {
  const int64_t id = nextId_++;
  impl_->awaited.insert(id);
  Json command{{"id", id}, {"method", method}, {"params", params}};
  if (sessionId) command["sessionId"] = *sessionId;
  const std::string text = command.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (!usable_) throw DevToolsError(DevToolsError::Kind::broken, "connection closed");
  startRead();
  try {
    impl_->transport->write(text, Clock::now() + std::chrono::seconds(5));
  } catch (const DevToolsError&) {
    usable_ = false;
    throw;
  }
  return id;
}

void DevToolsSocket::post(const std::string& method, const Json& params,
                          const std::optional<std::string>& sessionId) {
  const int64_t id = send(method, params, sessionId);
  impl_->awaited.erase(id);
  impl_->answers.erase(id);
}

std::optional<Json> DevToolsSocket::awaitAnswer(int64_t id, const std::function<Clock::time_point()>& deadline) {
  impl_->awaited.insert(id);
  while (true) {
    if (auto it = impl_->answers.find(id); it != impl_->answers.end()) {
      Json message = std::move(it->second);
      impl_->answers.erase(it);
      impl_->awaited.erase(id);
      if (auto error = message.find("error"); error != message.end()) {
        std::string what = error->is_object() && error->contains("message") && (*error)["message"].is_string()
                               ? (*error)["message"].get<std::string>()
                               : std::string("protocol error");
        throw DevToolsError(DevToolsError::Kind::protocol, what);
      }
      auto result = message.find("result");
      return result != message.end() ? *result : Json::object();
    }
    const auto until = deadline();
    if (Clock::now() >= until) break;
    try {
      runOne(until);
    } catch (const DevToolsError&) {
      impl_->awaited.erase(id);
      throw;
    }
  }
  // Its answer, should it come after all, is dropped.
  impl_->awaited.erase(id);
  return std::nullopt;
}

Json DevToolsSocket::call(const std::string& method, const Json& params, const std::optional<std::string>& sessionId,
                          std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  auto answer = awaitAnswer(send(method, params, sessionId), [deadline] { return deadline; });
  if (!answer) throw DevToolsError(DevToolsError::Kind::timedOut, "no answer from the browser in time");
  return *answer;
}

}  // namespace mirvane::linux_backend
