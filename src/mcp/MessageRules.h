#pragma once
// JSON-RPC 2.0 as the MCP revisions require it of a server. The helper's own protocol is lenient
// (any id, any "jsonrpc", a batch answered as a parse error); an MCP client is owed the strict
// rules: ids are strings or integers, "jsonrpc" is "2.0", a response the client sends is taken
// in silence, and batches are served in the revisions that have them.
#include <optional>
#include <string>
#include <string_view>

#include "base/Json.h"

namespace mirvane::mcp {

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kInvalidParams = -32602;
constexpr int kServerError = -32000;

// One message of a line, sorted out.
struct Message {
  enum class Kind {
    request,       // method and id: answered
    notification,  // method without id: never answered
    response,      // an answer to a request of ours: taken in silence
    invalid,       // answered with `error`
  };
  Kind kind = Kind::invalid;
  Json id;  // null when the message has none or an unusable one
  std::string method;
  Json params = Json::object();
  int errorCode = kInvalidRequest;
  std::string errorMessage;
};

// What a JSON value sent as one message is.
Message sortOut(const Json& value);

// Whether a session of `revision` takes batches (arrays of messages on one line).
bool takesBatches(std::string_view revision);

// An answer: a result, or an error with its code and message.
Json resultMessage(const Json& id, const Json& result);
Json errorMessage(const Json& id, int code, std::string_view message, const Json* data = nullptr);
// A notification of ours to the client.
Json notification(std::string_view method, const Json& params);
// A message as the one line that carries it.
std::string lineOf(const Json& message);

}  // namespace mirvane::mcp
