#include "mcp/McpServer.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>

#include "base/Cancellation.h"
#include "base/Version.h"
#include "mcp/AgentTexts.h"
#include "mcp/ArgumentCheck.h"
#include "mcp/MessageRules.h"
#include "mcp/ToolCatalog.h"
#include "mcp/WaitFor.h"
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
    "read the screen with the capture tools or ocr_recognize before acting on it; after launching, clicking or "
    "navigating, wait_for a window, element, page text or the page's load instead of polling. A tool error whose data has "
    "\"stop\": true means a permission is missing: stop and tell the user how to grant it (howToFix); do not "
    "try to work around it; the permissions_request tool asks the system for it. A capture's attached picture "
    "may be smaller than what it shows: its result's \"picture\" gives the picture's own width and height in "
    "pixels, pointsPerPixel and the screen point of its top-left corner (originX, originY); the screen point "
    "under picture position (px, py) is (originX + px * pointsPerPixel, originY + py * pointsPerPixel), "
    "rounded, which is what to click.";

constexpr char kPictureMissing[] = "The capture's picture could not be attached: ";
constexpr int kNeedsPermission = 1001;
// Content may link to a resource from this revision on (the dates compare as text).
constexpr std::string_view kFirstRevisionWithLinks = "2025-06-18";
constexpr char kCaptureTitle[] = "The capture's PNG file";
// The tools of this front end beyond the helper's methods.
constexpr char kWaitFor[] = "wait_for";
constexpr char kUnknownCursor[] = "Unknown cursor: the tool list has a single page";
// Enough digits for a click to land on the right point across a 16k-point screen.
constexpr double kScaleDigits = 1e4;

// The image method re-encodes captures for the agent with its own defaults (at most 1280 wide).
constexpr char kImageMethod[] = "image.jpeg";

// What the loop writes for a result: the text every answer has, in Normalization Form C.
std::string jsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json textContent(std::string text) { return Json{{"type", "text"}, {"text", std::move(text)}}; }

// A tool call that succeeded: its result as structured content and as the same JSON in text, then
// what else it brings.
Json toolResult(Json result, Json extra) {
  Json content = Json::array({textContent(jsonText(result))});
  for (auto& item : extra) content.push_back(std::move(item));
  return Json{{"content", std::move(content)}, {"structuredContent", std::move(result)}, {"isError", false}};
}

// A tool call that did not succeed, told in text for the model and as {code, message, data} for
// clients that read structured results.
Json toolError(int code, std::string message, std::optional<Json> data = std::nullopt) {
  if (code == kNeedsPermission) {
    message += kPermissionToolAdvice;
    if (data && (*data)["howToFix"].is_string())
      (*data)["howToFix"] = (*data)["howToFix"].get<std::string>() + kPermissionToolAdvice;
  }
  Json error{{"code", code}, {"message", message}};
  if (data) error["data"] = std::move(*data);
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
  if (method == "tools/list") return listTools(params);
  if (method == "tools/call") return callTool(params);
  if (method == "notifications/initialized") return Json::object();
  throw HelperError::methodNotFound(method);
}

Json McpServer::initialize(const Params& params) {
  const std::string revision = negotiatedRevision(params.optionalString("protocolVersion").value_or(""));
  linksResources_ = revision >= kFirstRevisionWithLinks;
  return Json{{"protocolVersion", revision},
              {"capabilities", Json{{"tools", Json{{"listChanged", false}}}}},
              {"serverInfo", Json{{"name", kServerName}, {"title", kServerTitle}, {"version", kServerVersion}}},
              {"instructions", kInstructions}};
}

Json McpServer::listTools(const Params& params) {
  // The whole list comes in one page, so no cursor was ever handed out.
  if (const Json* cursor = params.find("cursor"); cursor && !cursor->is_null())
    throw HelperError::invalidParams(kUnknownCursor);
  Json tools = toolList();
  tools.push_back(WaitFor::tool());
  return Json{{"tools", std::move(tools)}};
}

Json McpServer::callTool(const Params& params) {
  const std::string name = params.string("name");
  const MethodSpec* method = findTool(name);
  if (!method && name != kWaitFor) throw HelperError::invalidParams("Unknown tool: " + name);
  const Json* arguments = params.find("arguments");
  if (arguments && !arguments->is_null() && !arguments->is_object())
    throw HelperError::invalidParams("Tool arguments must be an object");
  Json args = arguments && arguments->is_object() ? *arguments : Json::object();

  std::string problems = method ? argumentProblems(*method, args) : WaitFor::argumentProblems(args);
  if (problems.empty()) problems = outputPathProblem(args);
  if (!problems.empty()) return toolError(kInvalidParams, "Invalid arguments for " + name + ": " + problems);

  try {
    if (!method) return toolResult(waitFor_.run(args), Json::array());
    Json result = withOurToolNames(
        RpcServer::normalize(helper_.dispatch(std::string(method->name), Params(std::move(args)))));
    Json extra = Json::array();
    if (method->capturesScreen) {
      if (std::optional<Json> picture = attachedPicture(result)) {
        extra.push_back(std::move(*picture));
        extra.push_back(textContent(pictureSentence(result["picture"])));
      } else if (result.contains("pictureMissing")) {
        extra.push_back(textContent(result["pictureMissing"].get<std::string>()));
      }
      if (linksResources_ && result["imagePath"].is_string())
        extra.push_back(fileLink(result["imagePath"].get<std::string>()));
    }
    return toolResult(std::move(result), std::move(extra));
  } catch (const WorkCancelled&) {
    throw;
  } catch (const HelperError& error) {
    return toolError(error.code(), withOurToolNames(error.errorDescription()),
                     error.data() ? std::optional(withOurToolNames(*error.data())) : std::nullopt);
  } catch (const std::exception& e) {
    return toolError(kServerError, e.what());
  }
}

std::optional<Json> McpServer::attachedPicture(Json& result) {
  auto path = result.find("imagePath");
  if (path == result.end() || !path->is_string()) return std::nullopt;
  try {
    Json picture = helper_.dispatch(kImageMethod, Params(Json{{"imagePath", *path}}));
    const double pictureWidth = std::max(picture["width"].get<double>(), 1.0);
    const double points = result.value("logicalWidth", pictureWidth);
    result["picture"] = Json{{"width", picture["width"]},
                             {"height", picture["height"]},
                             {"pointsPerPixel", std::round(points / pictureWidth * kScaleDigits) / kScaleDigits},
                             {"originX", result.value("screenOriginX", 0)},
                             {"originY", result.value("screenOriginY", 0)}};
    return Json{{"type", "image"}, {"data", picture["base64"]}, {"mimeType", picture["mimeType"]}};
  } catch (const std::exception& e) {
    result["pictureMissing"] = kPictureMissing + std::string(e.what());
    return std::nullopt;
  }
}

Json McpServer::fileLink(const std::string& path) {
  // A file URI spells every byte outside the unreserved set and "/" in percent form.
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("-._~/", c)) {
      uri.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  const size_t slash = path.find_last_of('/');
  Json link{{"type", "resource_link"},
            {"uri", uri},
            {"name", slash == std::string::npos ? path : path.substr(slash + 1)},
            {"title", kCaptureTitle},
            {"mimeType", "image/png"}};
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) link["size"] = static_cast<int64_t>(info.st_size);
  return link;
}

std::string McpServer::pictureSentence(const Json& picture) {
  const std::string scale = Json(picture["pointsPerPixel"]).dump();
  const std::string x = std::to_string(picture["originX"].get<int64_t>());
  const std::string y = std::to_string(picture["originY"].get<int64_t>());
  return "The attached picture is " + std::to_string(picture["width"].get<int64_t>()) + "x" +
         std::to_string(picture["height"].get<int64_t>()) + " pixels; one of its pixels is " + scale +
         " screen points and its top-left corner is the screen point (" + x + ", " + y +
         "): picture position (px, py) is the screen point (" + x + " + px * " + scale + ", " + y + " + py * " +
         scale + "), rounded.";
}

}  // namespace mirvane::mcp
