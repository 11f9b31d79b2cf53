#include "platform/linux/browser/ChromeScriptBridge.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/common/ChromeScripts.h"

namespace mirvane::linux_backend {
namespace {

namespace scripts = chrome_scripts;
using std::chrono::milliseconds;

constexpr milliseconds kConnectTimeout{3000};
constexpr milliseconds kCallTimeout{10000};
// A page script that runs longer than this is given up, as an Apple event that timed out.
constexpr milliseconds kJavaScriptTimeout{20000};

// Apple event error numbers, so that the script's failures read as the platform's.
constexpr int64_t kNotAuthorized = -1743;
constexpr int64_t kNotRunning = -600;
constexpr int64_t kNoSuchObject = -1728;
constexpr int64_t kConnectionInvalid = -609;
constexpr int64_t kTimedOut = -1712;

constexpr char kErrorPrefix[] = "Google Chrome got an error: ";

// A script that failed the way Chrome's scripting reports it.
struct ScriptFailure {
  ScriptOutcome outcome;
};

[[noreturn]] void fail(const std::string& message, std::optional<int64_t> number = std::nullopt) {
  throw ScriptFailure{ScriptOutcome::failure(message, number)};
}

bool consume(std::string_view& s, std::string_view piece) {
  if (s.substr(0, piece.size()) != piece) return false;
  s.remove_prefix(piece.size());
  return true;
}

std::optional<int64_t> consumeInteger(std::string_view& s) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc()) return std::nullopt;
  s.remove_prefix(static_cast<size_t>(end - s.data()));
  return value;
}

// An AppleScript string literal whose opening quotation mark was already consumed: read up to
// the closing one, which is consumed too, undoing the backslash escapes.
std::optional<std::string> consumeLiteral(std::string_view& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[++i];
    } else if (s[i] == '"') {
      s.remove_prefix(i + 1);
      return out;
    } else {
      out += s[i];
    }
  }
  return std::nullopt;
}

// The piece after its leading quotation mark, for pieces that close a literal.
std::string_view afterQuote(std::string_view piece) { return piece.substr(1); }

std::optional<ChromeCommand> parseTabScript(std::string_view s) {
  using Kind = ChromeCommand::Kind;
  if (consume(s, scripts::kTabJsHead)) {
    auto id = consumeInteger(s);
    if (!id) return std::nullopt;
    if (s == scripts::kReadyStateTail) return ChromeCommand{Kind::executeJavaScript, *id, "document.readyState"};
    if (!consume(s, scripts::kTabJsMiddle)) return std::nullopt;
    auto js = consumeLiteral(s);
    if (!js || s != afterQuote(scripts::kTabJsTail)) return std::nullopt;
    return ChromeCommand{Kind::executeJavaScript, *id, std::move(*js)};
  }
  if (consume(s, scripts::kSetUrlHead)) {
    auto id = consumeInteger(s);
    if (!id || !consume(s, scripts::kSetUrlTo)) return std::nullopt;
    auto url = consumeLiteral(s);
    if (!url || !consume(s, afterQuote(scripts::kSetUrlReturn))) return std::nullopt;
    auto again = consumeInteger(s);
    if (again != id || s != scripts::kSetUrlTail) return std::nullopt;
    return ChromeCommand{Kind::setUrl, *id, std::move(*url)};
  }
  if (consume(s, scripts::kNewTabHead)) {
    auto url = consumeLiteral(s);
    if (!url || s != afterQuote(scripts::kNewTabTail)) return std::nullopt;
    return ChromeCommand{Kind::newTab, 0, std::move(*url)};
  }
  for (auto [head, tail, kind] : {std::tuple{scripts::kTabIdHead, scripts::kTabIdTail, Kind::tabIdProbe},
                                  std::tuple{scripts::kTitleUrlHead, scripts::kTitleUrlTail, Kind::titleAndUrl}}) {
    std::string_view rest = s;
    if (!consume(rest, head)) continue;
    auto id = consumeInteger(rest);
    if (id && rest == tail) return ChromeCommand{kind, *id, {}};
  }
  return std::nullopt;
}

// A JavaScript value as Chrome's scripting hands it over as text: strings as they are, numbers
// in decimal, booleans as true or false, anything else (undefined, null, objects) as no text.
std::optional<std::string> asScriptText(const Json& remoteObject) {
  auto value = remoteObject.find("value");
  if (value == remoteObject.end()) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
  if (value->is_number_integer() || value->is_number_unsigned()) return value->dump();
  if (value->is_number_float()) {
    double d = value->get<double>();
    if (d == static_cast<double>(static_cast<int64_t>(d)) && std::abs(d) < 1e15)
      return std::to_string(static_cast<int64_t>(d));
    return value->dump();
  }
  return std::nullopt;
}

}  // namespace

std::optional<ChromeCommand> parseChromeScript(const std::string& source) {
  using Kind = ChromeCommand::Kind;
  if (source == scripts::kTabList) return ChromeCommand{Kind::tabList, 0, {}};
  if (source == scripts::kSingleTab) return ChromeCommand{Kind::singleTab, 0, {}};
  return parseTabScript(source);
}

ChromeScriptBridge::ChromeScriptBridge() = default;
ChromeScriptBridge::~ChromeScriptBridge() = default;

ScriptOutcome ChromeScriptBridge::run(const std::string& source) {
  auto command = parseChromeScript(source);
  if (!command) return ScriptOutcome::notCompiled();
  // A connection kept from an earlier request may be stale (the browser restarted): one more try
  // on a fresh connection.
  for (int attempt = 0;; ++attempt) {
    try {
      if (!socket_ || !socket_->usable()) connect();
      return ScriptOutcome::success(perform(*command));
    } catch (const ScriptFailure& failure) {
      return failure.outcome;
    } catch (const DevToolsError& e) {
      switch (e.kind) {
        case DevToolsError::Kind::protocol:
          return ScriptOutcome::failure(kErrorPrefix + std::string(e.what()));
        case DevToolsError::Kind::timedOut:
          socket_.reset();
          return ScriptOutcome::failure(kErrorPrefix + std::string("AppleEvent timed out."), kTimedOut);
        case DevToolsError::Kind::unreachable:
        case DevToolsError::Kind::broken:
          socket_.reset();
          if (attempt == 0) continue;
          return ScriptOutcome::failure(kErrorPrefix + std::string("Connection is invalid."), kConnectionInvalid);
      }
    }
  }
}

void ChromeScriptBridge::connect() {
  socket_.reset();
  EndpointSearch search = findDevToolsEndpoint();
  if (search.reach == BrowserReach::notRunning) fail(kErrorPrefix + std::string("Application isn’t running."), kNotRunning);
  if (!search.endpoint) fail("Not authorized to send Apple events to Google Chrome.", kNotAuthorized);
  if (!endpoint_ || endpoint_->pid != search.endpoint->pid || endpoint_->port != search.endpoint->port) {
    // Sessions and windows belong to one browser run; tab ids stay, keyed by target.
    sessions_.clear();
    windows_.clear();
  }
  endpoint_ = search.endpoint;
  socket_ = std::make_unique<DevToolsSocket>(endpoint_->port, endpoint_->browserSocketPath, kConnectTimeout);
  http_ = std::make_unique<DevToolsHttpConnection>(endpoint_->port);
}

Json ChromeScriptBridge::call(const std::string& method, const Json& params, const std::optional<std::string>& sessionId) {
  return socket_->call(method, params, sessionId, method == "Runtime.evaluate" ? kJavaScriptTimeout : kCallTimeout);
}

int64_t ChromeScriptBridge::idFor(const std::string& targetId) {
  auto [it, inserted] = tabIds_.try_emplace(targetId, nextTabId_);
  if (inserted) ++nextTabId_;
  return it->second;
}

std::vector<ChromeScriptBridge::Tab> ChromeScriptBridge::frontWindowTabs() {
  // The HTTP target list comes most recently active first; that page's window is the front one.
  Json list = http_->get("/json/list", kCallTimeout);
  std::vector<std::pair<Tab, int64_t>> pages;
  if (list.is_array()) {
    for (const auto& target : list) {
      if (!target.is_object() || target.value("type", "") != "page") continue;
      std::string targetId = target.value("id", "");
      std::string url = target.value("url", "");
      if (targetId.empty() || url.rfind("devtools://", 0) == 0) continue;
      auto window = windows_.find(targetId);
      if (window == windows_.end()) {
        try {
          Json info = call("Browser.getWindowForTarget", {{"targetId", targetId}});
          window = windows_.emplace(targetId, info.value("windowId", int64_t{0})).first;
        } catch (const DevToolsError& e) {
          if (e.kind != DevToolsError::Kind::protocol) throw;
          continue;  // closed since the list was made
        }
      }
      pages.push_back({Tab{idFor(targetId), targetId, target.value("title", ""), url}, window->second});
    }
  }
  std::vector<Tab> tabs;
  if (pages.empty()) return tabs;
  const int64_t front = pages.front().second;
  for (auto& [tab, window] : pages)
    if (window == front) tabs.push_back(std::move(tab));
  // Tabs opened earlier got smaller ids: the nearest we have to the tab strip's order.
  std::sort(tabs.begin(), tabs.end(), [](const Tab& a, const Tab& b) { return a.id < b.id; });
  return tabs;
}

const ChromeScriptBridge::Tab& ChromeScriptBridge::tabOf(const std::vector<Tab>& tabs, int64_t tabId) {
  for (const auto& tab : tabs)
    if (tab.id == tabId) return tab;
  fail(kErrorPrefix + std::string("Can’t get tab id ") + std::to_string(tabId) + " of window 1.", kNoSuchObject);
}

std::string ChromeScriptBridge::sessionFor(const std::string& targetId) {
  auto it = sessions_.find(targetId);
  if (it != sessions_.end()) return it->second;
  Json attached = call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}});
  return sessions_[targetId] = attached.value("sessionId", "");
}

Json ChromeScriptBridge::callInTab(const std::string& targetId, const std::string& method, const Json& params) {
  try {
    return call(method, params, sessionFor(targetId));
  } catch (const DevToolsError& e) {
    if (e.kind != DevToolsError::Kind::protocol || !sessions_.count(targetId)) throw;
    // The session may have gone with a renderer that was replaced (a crash): attach anew, once.
    sessions_.erase(targetId);
    return call(method, params, sessionFor(targetId));
  }
}

std::string ChromeScriptBridge::perform(const ChromeCommand& command) {
  using Kind = ChromeCommand::Kind;
  switch (command.kind) {
    case Kind::newTab: {
      Json created = call("Target.createTarget", {{"url", command.text}});
      return std::to_string(idFor(created.value("targetId", ""))) + "\n" + command.text;
    }
    case Kind::tabList: {
      std::string lines;
      for (const auto& tab : frontWindowTabs()) {
        if (!lines.empty()) lines += '\n';
        lines += std::to_string(tab.id) + "\t" + tab.title + "\t" + tab.url;
      }
      return lines;
    }
    case Kind::singleTab: {
      auto tabs = frontWindowTabs();
      return tabs.size() == 1 ? std::to_string(tabs[0].id) : std::string();
    }
    default:
      break;
  }
  const auto tabs = frontWindowTabs();
  const Tab& tab = tabOf(tabs, command.tabId);
  switch (command.kind) {
    case Kind::tabIdProbe:
      return std::to_string(tab.id);
    case Kind::titleAndUrl:
      return tab.title + "\n" + tab.url;
    case Kind::setUrl: {
      callInTab(tab.targetId, "Page.navigate", {{"url", command.text}});
      Json info = call("Target.getTargetInfo", {{"targetId", tab.targetId}});
      std::string url = info.contains("targetInfo") ? info["targetInfo"].value("url", "") : "";
      return url.empty() ? command.text : url;
    }
    case Kind::executeJavaScript: {
      Json evaluated =
          callInTab(tab.targetId, "Runtime.evaluate", {{"expression", command.text}, {"returnByValue", true}});
      // A script that threw answers nothing, as Chrome's scripting does.
      if (evaluated.contains("exceptionDetails") || !evaluated.contains("result")) return "";
      return asScriptText(evaluated["result"]).value_or("");
    }
    default:
      return "";
  }
}

}  // namespace mirvane::linux_backend
