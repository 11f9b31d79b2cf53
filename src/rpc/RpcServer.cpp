#include "rpc/RpcServer.h"

#include <errno.h>
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "rpc/HelperError.h"
#include "rpc/LineReader.h"
#include "rpc/Params.h"
#include "base/Text.h"

namespace mirvane {
namespace {

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kServerError = -32000;
constexpr char kParseErrorMessage[] = "Parse error";
constexpr char kInvalidRequestMessage[] = "Invalid request";
constexpr char kInexpressibleNumber[] = "Result holds a number that JSON cannot express";

// Deeper requests are refused before parsing: echoing or walking them must not exhaust the stack.
constexpr int kMaxNesting = 512;
// The memory of a line longer than this is given back to the system once the line is answered.
constexpr size_t kKeptBufferBytes = 1 << 20;

bool nestingWithinLimit(std::string_view line) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : line) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// True when every number in `value` is finite (the parser turns a too-long number into infinity).
bool allNumbersFinite(const Json& value) {
  std::vector<const Json*> pending{&value};
  while (!pending.empty()) {
    const Json* v = pending.back();
    pending.pop_back();
    if (v->is_number_float() && !std::isfinite(v->get<double>())) return false;
    if (v->is_structured())
      for (const auto& child : *v) pending.push_back(&child);
  }
  return true;
}

std::string dump(const Json& envelope) {
  // Invalid UTF-8 from a platform string becomes U+FFFD instead of failing the whole answer.
  return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool RpcServer::nestingWithinLimit(std::string_view line) { return mirvane::nestingWithinLimit(line); }

bool RpcServer::writeFully(int fd, std::string_view bytes) { return mirvane::writeAll(fd, bytes.data(), bytes.size()); }

RpcServer::RpcServer(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}

void RpcServer::runStdio(int inFd, int outFd) {
  LineReader reader(inFd);
  reader.setIdleTask(idleTask_);
  for (;;) {
    std::optional<std::string> line = reader.next();
    // A line that is not UTF-8 ends the loop as end of input does.
    if (!line || !text::isValidUtf8(*line)) return;
    if (text::isBlank(*line)) continue;
    bool longLine = line->size() > kKeptBufferBytes;
    std::optional<std::string> response = handleLine(*line);
    if (longLine) {
      std::string().swap(*line);
      malloc_trim(0);
    }
    if (!response) continue;
    // The line goes out whole in one write: a parent waiting for the line feed is woken once.
    response->push_back('\n');
    if (!writeAll(outFd, response->data(), response->size())) return;
  }
}

std::optional<std::string> RpcServer::handleLine(std::string_view line) {
  if (!nestingWithinLimit(line)) return encodeError(nullptr, kParseError, kParseErrorMessage, nullptr);
  Json request = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded() || !request.is_object() || !allNumbersFinite(request))
    return encodeError(nullptr, kParseError, kParseErrorMessage, nullptr);

  auto idIt = request.find("id");
  const Json* id = idIt == request.end() ? nullptr : &*idIt;
  auto methodIt = request.find("method");
  if (methodIt == request.end() || !methodIt->is_string())
    return encodeError(id, kInvalidRequest, kInvalidRequestMessage, nullptr);
  const std::string& method = methodIt->get_ref<const std::string&>();
  if (method == "shutdown") return std::nullopt;

  auto paramsIt = request.find("params");
  Params params(paramsIt != request.end() && paramsIt->is_object() ? std::move(*paramsIt) : Json::object());
  if (!id && !dispatcher_.answersNotifications()) {
    // A notification is carried out; what it yields, an error included, goes nowhere.
    try {
      dispatcher_.dispatch(method, params);
    } catch (...) {
    }
    return std::nullopt;
  }
  try {
    return encodeResult(id, dispatcher_.dispatch(method, params));
  } catch (const HelperError& error) {
    std::optional<Json> data = error.data();
    try {
      return encodeError(id, error.code(), error.errorDescription(), data ? &*data : nullptr);
    } catch (const std::exception& e) {
      return encodeError(id, kServerError, e.what(), nullptr);
    }
  } catch (const std::exception& e) {
    return encodeError(id, kServerError, e.what(), nullptr);
  } catch (...) {
    return encodeError(id, kServerError, "Unknown failure", nullptr);
  }
}

Json RpcServer::normalize(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      return text::isNfc(s) ? value : Json(text::nfc(s));
    }
    case Json::value_t::array: {
      Json out = Json::array();
      for (const auto& element : value) out.push_back(normalize(element));
      return out;
    }
    case Json::value_t::object: {
      Json out = Json::object();
      for (auto it = value.begin(); it != value.end(); ++it) out[text::nfc(it.key())] = normalize(it.value());
      return out;
    }
    case Json::value_t::number_float:
      if (!std::isfinite(value.get<double>())) throw std::domain_error(kInexpressibleNumber);
      return value;
    default:
      return value;
  }
}

std::string RpcServer::encodeResult(const Json* id, const Json& result) {
  Json envelope = Json::object();
  envelope["jsonrpc"] = "2.0";
  envelope["result"] = normalize(result);
  if (id) envelope["id"] = *id;
  return dump(envelope);
}

std::string RpcServer::encodeError(const Json* id, int code, std::string_view message, const Json* data) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = text::nfc(message);
  if (data) error["data"] = normalize(*data);
  Json envelope = Json::object();
  envelope["jsonrpc"] = "2.0";
  envelope["error"] = std::move(error);
  if (id) envelope["id"] = *id;
  return dump(envelope);
}

}  // namespace mirvane
