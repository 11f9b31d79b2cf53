#include "rpc/RpcServer.h"

#include <errno.h>
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "rpc/HelperError.h"
#include "rpc/LineReader.h"
#include "rpc/Params.h"
#include "rpc/RequestId.h"
#include "base/JsonInPlace.h"
#include "base/Text.h"

namespace mirvane {
namespace {

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kServerError = -32000;
constexpr char kParseErrorMessage[] = "Parse error";
constexpr char kInvalidRequestMessage[] = "Invalid request";
constexpr char kInexpressibleNumber[] = "Result holds a number that JSON cannot express";
constexpr char kOutOfMemoryMessage[] = "Not enough memory for this request; it was not carried out";
constexpr char kLineTooLongMessage[] =
    "The request line is longer than 64 MiB, the most one request may hold; it was skipped";
static_assert(LineReader::kMaxLineBytes == size_t{64} << 20, "the message above names the bound");
constexpr char kNumberTooLarge[] = "The request holds a number too large to read (beyond the range of a double)";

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

std::string dump(const Json& envelope, RpcServer::IdText id) {
  // Invalid UTF-8 from a platform string becomes U+FFFD instead of failing the whole answer.
  std::string text = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (id) text.insert(text.size() - 1, std::string(",\"id\":").append(*id));
  return text;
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
  // Built before any request, so that running out of memory can still be answered.
  static const std::string outOfMemory = encodeError(std::nullopt, kServerError, kOutOfMemoryMessage, nullptr) + "\n";
  LineReader reader(inFd);
  reader.setIdleTask(idleTask_);
  for (;;) {
    std::optional<std::string> line = reader.next();
    if (!line) return;
    std::optional<std::string> response;
    try {
      if (reader.dropped() != LineReader::Dropped::no) {
        response = encodeError(std::nullopt, kServerError,
                               reader.dropped() == LineReader::Dropped::tooLong ? kLineTooLongMessage : kOutOfMemoryMessage,
                               nullptr);
      } else {
        // A line that is not UTF-8 ends the loop as end of input does.
        if (!text::isValidUtf8(*line)) return;
        if (text::isBlank(*line)) continue;
        const bool longLine = line->size() > kKeptBufferBytes;
        response = respond(*line, &*line);
        if (longLine) malloc_trim(0);
      }
      if (!response) continue;
      // The line goes out whole in one write: a parent waiting for the line feed is woken once.
      response->push_back('\n');
    } catch (const std::bad_alloc&) {
      // Whatever ran short, the request is answered and the next line is read.
      line.reset();
      response.reset();
      malloc_trim(0);
      if (!writeAll(outFd, outOfMemory.data(), outOfMemory.size())) return;
      continue;
    }
    if (!writeAll(outFd, response->data(), response->size())) return;
  }
}

std::optional<std::string> RpcServer::handleLine(std::string_view line) { return respond(line, nullptr); }

std::optional<std::string> RpcServer::respond(std::string_view line, std::string* owned) {
  if (!nestingWithinLimit(line)) return encodeError(std::nullopt, kParseError, kParseErrorMessage, nullptr);
  Json request;
  if (owned && owned->size() > kKeptBufferBytes) {
    // A long line's bulk (a text to type or to put on the clipboard) becomes its value in the
    // line's own memory; the line keeps the rest of the request.
    request = readJsonTakingLongString(*owned, kKeptBufferBytes);
    line = *owned;
  } else {
    request = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  }
  bool hugeNumber = false;  // beyond a double, outside the id (whose text goes back as it came)
  if (request.is_discarded()) {
    if (auto tamed = tameHugeNumbers(line)) {
      request = Json::parse(tamed->text, nullptr, /*allow_exceptions=*/false);
      hugeNumber = tamed->outsideId;
    }
  }
  if (request.is_discarded() || !request.is_object())
    return encodeError(std::nullopt, kParseError, kParseErrorMessage, nullptr);

  auto idIt = request.find("id");
  std::optional<std::string> idText;
  if (idIt != request.end()) {
    // An array or object id (no valid id is one) goes back compact; any other as it was written.
    idText = idIt->is_structured() ? idIt->dump() : std::string(requestIdText(line).value_or("null"));
  }
  const IdText id = idText ? IdText{*idText} : IdText{};
  if (owned && owned->size() > kKeptBufferBytes) {
    // The request is parsed: a long line's memory goes now, not after the work it asks for.
    std::string().swap(*owned);
    line = {};
  }
  auto methodIt = request.find("method");
  if (methodIt == request.end() || !methodIt->is_string())
    return encodeError(id, kInvalidRequest, kInvalidRequestMessage, nullptr);
  const std::string& method = methodIt->get_ref<const std::string&>();
  if (method == "shutdown") return std::nullopt;

  if (hugeNumber) {
    if (!id && !dispatcher_.answersNotifications()) return std::nullopt;
    const HelperError error = HelperError::invalidParams(kNumberTooLarge);
    return encodeError(id, error.code(), error.errorDescription(), nullptr);
  }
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
  } catch (const std::bad_alloc&) {
    return encodeError(id, kServerError, kOutOfMemoryMessage, nullptr);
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

std::string RpcServer::encodeResult(IdText id, const Json& result) {
  Json envelope = Json::object();
  envelope["jsonrpc"] = "2.0";
  envelope["result"] = normalize(result);
  return dump(envelope, id);
}

std::string RpcServer::encodeError(IdText id, int code, std::string_view message, const Json* data) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = text::nfc(message);
  if (data) error["data"] = normalize(*data);
  Json envelope = Json::object();
  envelope["jsonrpc"] = "2.0";
  envelope["error"] = std::move(error);
  return dump(envelope, id);
}

}  // namespace mirvane
