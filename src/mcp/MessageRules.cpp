#include "mcp/MessageRules.h"

#include "base/Text.h"
#include "rpc/RpcServer.h"

namespace mirvane::mcp {
namespace {

constexpr char kNotJsonRpc2[] = "Invalid request: \"jsonrpc\" must be \"2.0\"";
constexpr char kBadId[] = "Invalid request: \"id\" must be a string or an integer";
constexpr char kBadMethod[] = "Invalid request: \"method\" must be a string";
constexpr char kNotAMessage[] = "Invalid request: a message is an object with a \"method\", or a response";
constexpr char kParamsNotObject[] = "Invalid params: \"params\" must be an object";

Message invalid(Json id, int code, std::string message) {
  Message m;
  m.id = std::move(id);
  m.errorCode = code;
  m.errorMessage = std::move(message);
  return m;
}

}  // namespace

Message sortOut(const Json& value) {
  if (!value.is_object()) return invalid(nullptr, kInvalidRequest, kNotAMessage);
  auto id = value.find("id");
  const bool usableId = id != value.end() && (id->is_string() || id->is_number_integer());
  const Json answerId = usableId ? *id : Json(nullptr);
  auto version = value.find("jsonrpc");
  if (version == value.end() || *version != "2.0") return invalid(answerId, kInvalidRequest, kNotJsonRpc2);

  auto method = value.find("method");
  if (method == value.end()) {
    if (usableId && (value.contains("result") || value.contains("error"))) {
      Message m;
      m.kind = Message::Kind::response;
      m.id = answerId;
      return m;
    }
    return invalid(answerId, kInvalidRequest, kNotAMessage);
  }
  if (!method->is_string()) return invalid(answerId, kInvalidRequest, kBadMethod);
  if (id != value.end() && !usableId) return invalid(nullptr, kInvalidRequest, kBadId);
  auto params = value.find("params");
  if (params != value.end() && !params->is_object()) return invalid(answerId, kInvalidParams, kParamsNotObject);

  Message m;
  m.kind = usableId ? Message::Kind::request : Message::Kind::notification;
  m.id = answerId;
  m.method = method->get<std::string>();
  if (params != value.end()) m.params = *params;
  return m;
}

bool takesBatches(std::string_view revision) {
  // Batches came with 2025-03-26 and went again with 2025-06-18.
  return revision == "2025-03-26";
}

Json resultMessage(const Json& id, const Json& result) {
  return Json{{"jsonrpc", "2.0"}, {"result", RpcServer::normalize(result)}, {"id", id}};
}

Json errorMessage(const Json& id, int code, std::string_view message, const Json* data) {
  Json error{{"code", code}, {"message", text::nfc(message)}};
  if (data) error["data"] = RpcServer::normalize(*data);
  return Json{{"jsonrpc", "2.0"}, {"error", std::move(error)}, {"id", id}};
}

Json notification(std::string_view method, const Json& params) {
  return Json{{"jsonrpc", "2.0"}, {"method", std::string(method)}, {"params", params}};
}

std::string lineOf(const Json& message) {
  // Invalid UTF-8 from a platform string becomes U+FFFD instead of failing the whole answer.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace mirvane::mcp
