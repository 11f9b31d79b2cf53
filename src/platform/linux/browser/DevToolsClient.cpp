#include "platform/linux/browser/DevToolsClient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "base/JsonReader.h"

namespace mirvane::linux_backend {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

const tcp::endpoint loopback(uint16_t port) { return {asio::ip::make_address_v4("127.0.0.1"), port}; }

// Runs one asynchronous operation to completion or until the deadline. On a time-out the socket
// is closed (which ends the operation) and DevToolsError timedOut is thrown.
template <typename Start>
void runUntil(asio::io_context& io, tcp::socket& socket, Clock::time_point deadline, Start start,
              DevToolsError::Kind failure) {
  bool done = false;
  beast::error_code result;
  start([&](beast::error_code ec, auto&&...) {
    result = ec;
    done = true;
  });
  io.restart();
  io.run_until(deadline);
  if (!done) {
    beast::error_code ignored;
    socket.close(ignored);
    io.restart();
    io.run();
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

struct DevToolsSocket::Impl {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  beast::flat_buffer buffer;
};

DevToolsSocket::DevToolsSocket(uint16_t port, const std::string& path, std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>()) {
  const auto deadline = Clock::now() + timeout;
  auto& socket = impl_->ws.next_layer();
  runUntil(impl_->io, socket, deadline, [&](auto handler) { socket.async_connect(loopback(port), handler); },
           DevToolsError::Kind::unreachable);
  socket.set_option(tcp::no_delay(true));
  // Page scripts can answer with megabytes of text.
  impl_->ws.read_message_max(256u << 20);
  runUntil(impl_->io, socket, deadline,
           [&](auto handler) {
             impl_->ws.async_handshake("127.0.0.1:" + std::to_string(port), path, handler);
           },
           DevToolsError::Kind::unreachable);
  impl_->ws.text(true);
}

DevToolsSocket::~DevToolsSocket() {
  beast::error_code ignored;
  impl_->ws.next_layer().close(ignored);
}

Json DevToolsSocket::call(const std::string& method, const Json& params, const std::optional<std::string>& sessionId,
                          std::chrono::milliseconds timeout) {
  if (!usable_) throw DevToolsError(DevToolsError::Kind::broken, "connection closed");
  const auto deadline = Clock::now() + timeout;
  auto& socket = impl_->ws.next_layer();
  const int64_t id = nextId_++;
  Json command{{"id", id}, {"method", method}, {"params", params}};
  if (sessionId) command["sessionId"] = *sessionId;
  const std::string text = command.dump(-1, ' ', false, Json::error_handler_t::replace);
  try {
    runUntil(impl_->io, socket, deadline,
             [&](auto handler) { impl_->ws.async_write(asio::buffer(text), handler); }, DevToolsError::Kind::broken);
    while (true) {
      impl_->buffer.clear();
      runUntil(impl_->io, socket, deadline, [&](auto handler) { impl_->ws.async_read(impl_->buffer, handler); },
               DevToolsError::Kind::broken);
      Json message = readJson(beast::buffers_to_string(impl_->buffer.data()));
      if (message.is_discarded() || !message.is_object()) continue;
      auto found = message.find("id");
      if (found == message.end() || !found->is_number_integer() || found->get<int64_t>() != id) continue;
      if (auto error = message.find("error"); error != message.end()) {
        std::string what = error->is_object() && error->contains("message") && (*error)["message"].is_string()
                               ? (*error)["message"].get<std::string>()
                               : std::string("protocol error");
        throw DevToolsError(DevToolsError::Kind::protocol, what);
      }
      auto result = message.find("result");
      return result != message.end() ? *result : Json::object();
    }
  } catch (const DevToolsError& e) {
    if (e.kind != DevToolsError::Kind::protocol) usable_ = false;
    throw;
  }
}

}  // namespace mirvane::linux_backend
