#include "mcp/McpServer.h"

#include <array>
#include <optional>
#include <exception>
#include <string_view>

#include "base/Version.h"
#include "mcp/ArgumentCheck.h"
#include "mcp/ToolCatalog.h"
#include "router/MethodTable.h"
#include "rpc/HelperError.h"
#include "rpc/RpcServer.h"

namespace mirvane::mcp {
namespace {

// The published protocol revisions this server speaks, newest first.
constexpr std::array<std::string_view, 4> kRevisions = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

constexpr char kServerName[] = "MirvaneMacHelper";
constexpr char kServerTitle[] = "Mirvane desktop helper";
constexpr const char* kServerVersion = kHelperVersion;
constexpr char kInstructions[] =
    "Drives this desktop: mouse, keyboard, windows, accessibility elements, screen captures, text recognition "
    "and a Chromium-family browser. Coordinates are integers in points, measured from the top-left corner of "
    "the primary display, y growing downwards; boxes give left, top, width, height and their centre. Prefer "
    "the element tools (ax_find, ax_click, ax_type, browser_click_page_element) over clicking coordinates, and "
    "read the screen with the capture tools or ocr_recognize before acting on it. A tool error whose data has "
    "\"stop\": true means a permission is missing: stop and tell the user how to grant it (howToFix); do not "
    "try to work around it.";

constexpr int kServerError = -32000;
constexpr int kInvalidParams = -32602;
constexpr char kPictureMissing[] = "The capture's picture could not be attached: ";

// The image method re-encodes captures for the agent with its own defaults (at most 1280 wide).
constexpr char kImageMethod[] = "image.jpeg";

// What the loop writes for a result: the text every answer has, in Normalization Form C.
std::string jsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json textContent(std::string text) { return Json{{"type", "text"}, {"text", std::move(text)}}; }

// A tool call that did not succeed, told in text for the model and as {code, message, data} for
// clients that read structured results.
Json toolError(int code, const std::string& message, const std::optional<Json>& data = std::nullopt) {
  Json error{{"code", code}, {"message", message}};
  if (data) error["data"] = *data;
  Json content = Json::array({textContent(message), textContent(jsonText(error))});
  return Json{{"content", std::move(content)}, {"structuredContent", std::move(error)}, {"isError", true}};
}

}  // namespace

std::string McpServer::negotiatedRevision(const std::string& requested) {
  for (auto revision : kRevisions)
    if (revision == requested) return requested;
  return std::string(kRevisions.front());
}

Json McpServer::dispatch(const std::string& method, const Params& params) {
  if (method == "initialize") return initialize(params);
  if (method == "ping") return Json::object();
  if (method == "tools/list") return Json{{"tools", toolList()}};
  if (method == "tools/call") return callTool(params);
  // Both arrive as notifications: the loop answers neither. A cancelled request has already been
  // answered by the time its cancellation is read, since requests are served one at a time.
  if (method == "notifications/initialized" || method == "notifications/cancelled") return Json::object();
  throw HelperError::methodNotFound(method);
}

Json McpServer::initialize(const Params& params) const {
  return Json{{"protocolVersion", negotiatedRevision(params.optionalString("protocolVersion").value_or(""))},
              {"capabilities", Json{{"tools", Json{{"listChanged", false}}}}},
              {"serverInfo", Json{{"name", kServerName}, {"title", kServerTitle}, {"version", kServerVersion}}},
              {"instructions", kInstructions}};
}

Json McpServer::callTool(const Params& params) {
  const std::string name = params.string("name");
  const MethodSpec* method = findTool(name);
  if (!method) throw HelperError::invalidParams("Unknown tool: " + name);
  const Json* arguments = params.find("arguments");
  if (arguments && !arguments->is_null() && !arguments->is_object())
    throw HelperError::invalidParams("Tool arguments must be an object");
  Json args = arguments && arguments->is_object() ? *arguments : Json::object();

  std::string problems = argumentProblems(*method, args);
  if (!problems.empty()) return toolError(kInvalidParams, "Invalid arguments for " + name + ": " + problems);

  try {
    Json result = RpcServer::normalize(helper_.dispatch(std::string(method->name), Params(std::move(args))));
    Json content = Json::array({textContent(jsonText(result))});
    if (method->capturesScreen) attachPicture(result, content);
    return Json{{"content", std::move(content)}, {"structuredContent", std::move(result)}, {"isError", false}};
  } catch (const HelperError& error) {
    return toolError(error.code(), error.errorDescription(), error.data());
  } catch (const std::exception& e) {
    return toolError(kServerError, e.what());
  }
}

void McpServer::attachPicture(const Json& result, Json& content) {
  auto path = result.find("imagePath");
  if (path == result.end() || !path->is_string()) return;
  try {
    Json picture = helper_.dispatch(kImageMethod, Params(Json{{"imagePath", *path}}));
    content.push_back(Json{{"type", "image"}, {"data", picture["base64"]}, {"mimeType", picture["mimeType"]}});
  } catch (const std::exception& e) {
    content.push_back(textContent(kPictureMissing + std::string(e.what())));
  }
}

}  // namespace mirvane::mcp
