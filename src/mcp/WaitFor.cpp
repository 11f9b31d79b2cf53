#include "mcp/WaitFor.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/Cancellation.h"
#include "base/Text.h"
#include "mcp/ToolCatalog.h"
#include "rpc/HelperError.h"

namespace mirvane::mcp {
namespace {

constexpr std::string_view kToolName = "wait_for";
constexpr int64_t kDefaultTimeoutMs = 10'000;
constexpr int64_t kMaxTimeoutMs = 120'000;
constexpr int64_t kPollMs = 250;

// The conditions, each named by the argument that carries it.
constexpr std::array<std::string_view, 4> kConditions = {"window", "element", "text", "pageLoaded"};

constexpr char kDescription[] =
    "Waits until a window (title contains `window`), an accessibility element (name contains `element`, in "
    "the frontmost application or the window of `pid`) or page text (`text`, in the browser's agent tab) "
    "appears, or goes when `gone` is true, or until the browser's page has finished loading (`pageLoaded`). "
    "Answers met true once it has seen the condition hold, met false when timeoutMs ran out.";

Json tellsWhether(bool met, std::string_view condition, int64_t waitedMs, int64_t checks) {
  return Json{{"met", met}, {"condition", std::string(condition)}, {"waitedMs", waitedMs}, {"checks", checks}};
}

std::string_view conditionOf(const Json& arguments) {
  for (auto name : kConditions)
    if (arguments.contains(name)) return name;
  return {};
}

bool anyTitleContains(const Json& windows, const std::string& words) {
  return std::any_of(windows.begin(), windows.end(), [&](const Json& w) {
    return w["title"].is_string() && text::containsCaseInsensitive(w["title"].get<std::string>(), words);
  });
}

}  // namespace

Json WaitFor::tool() {
  Json properties{
      {"window", {{"type", "string"}, {"description", "words the window's title contains"}}},
      {"element", {{"type", "string"}, {"description", "words the element's name contains"}}},
      {"pid", {{"type", "integer"}, {"description", "the application whose window holds the element"}}},
      {"text", {{"type", "string"}, {"description", "words the page's text contains"}}},
      {"pageLoaded", {{"type", "boolean"}, {"description", "wait for the page to finish loading"}, {"enum", {true}}}},
      {"gone", {{"type", "boolean"}, {"description", "wait for it to go instead of to appear"}, {"default", false}}},
      {"timeoutMs",
       {{"type", "integer"},
        {"description", "how long to wait at most, in milliseconds (up to 120000)"},
        {"default", kDefaultTimeoutMs}}}};
  return toolEntry(std::string(kToolName), kToolName, kDescription,
                   {{"type", "object"}, {"properties", properties}, {"additionalProperties", false}}, Effect::reads);
}

std::string WaitFor::argumentProblems(const Json& arguments) {
  const Json properties = tool()["inputSchema"]["properties"];
  int conditions = 0;
  for (auto it = arguments.begin(); it != arguments.end(); ++it) {
    if (!properties.contains(it.key())) return "unknown argument '" + it.key() + "'";
    const std::string type = properties[it.key()]["type"];
    const Json& v = it.value();
    const bool typed = type == "string" ? v.is_string() : type == "boolean" ? v.is_boolean() : v.is_number_integer();
    if (!typed) return "argument '" + it.key() + "' must be " + (type == "integer" ? "an " : "a ") + type;
    if (std::find(kConditions.begin(), kConditions.end(), it.key()) != kConditions.end()) ++conditions;
  }
  if (conditions != 1) return "give exactly one of window, element, text or pageLoaded";
  if (arguments.contains("pageLoaded") && arguments["pageLoaded"] != true) return "pageLoaded must be true";
  if (arguments.contains("pageLoaded") && arguments.value("gone", false)) return "a page cannot wait to stop loading";
  if (arguments.contains("pid") && !arguments.contains("element")) return "pid goes with element";
  return "";
}

bool WaitFor::holds(const Json& arguments) {
  const std::string_view condition = conditionOf(arguments);
  if (condition == "pageLoaded")
    // The state waits a while itself for the page to complete, and says whether it did.
    return helper_.dispatch("browser.getState", Params(Json::object()))["loading"] == false;
  const bool gone = arguments.value("gone", false);
  bool present = false;
  if (condition == "window") {
    present = anyTitleContains(helper_.dispatch("window.list", Params(Json::object()))["windows"],
                               arguments["window"].get<std::string>());
  } else if (condition == "element") {
    Json query{{"name", arguments["element"]}, {"maxResults", 1}};
    if (arguments.contains("pid")) query["pid"] = arguments["pid"];
    present = !helper_.dispatch("ax.find", Params(query))["elements"].empty();
  } else {
    const Json page = helper_.dispatch("browser.getText", Params(Json::object()));
    present = page["text"].is_string() &&
              text::containsCaseInsensitive(page["text"].get<std::string>(), arguments["text"].get<std::string>());
  }
  return present != gone;
}

Json WaitFor::run(const Json& arguments) {
  const std::string_view condition = conditionOf(arguments);
  const int64_t timeoutMs = std::clamp<int64_t>(arguments.value("timeoutMs", kDefaultTimeoutMs), 0, kMaxTimeoutMs);
  const int64_t start = clock_.nowMicros();
  for (int64_t checks = 1;; ++checks) {
    bool met = false;
    try {
      met = holds(arguments);
    } catch (const HelperError& error) {
      // A missing permission will not come by waiting; anything else (no such window yet, a page
      // between documents) is a condition not met yet.
      if (error.kind() == HelperError::Kind::needsPermission) throw;
    }
    const int64_t waitedMs = (clock_.nowMicros() - start) / 1000;
    if (met) return tellsWhether(true, condition, waitedMs, checks);
    if (waitedMs >= timeoutMs) return tellsWhether(false, condition, waitedMs, checks);
    checkpoint(waitedMs, timeoutMs);
    clock_.sleepMillis(std::min(kPollMs, timeoutMs - waitedMs));
  }
}

}  // namespace mirvane::mcp
