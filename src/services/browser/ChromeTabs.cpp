#include "services/browser/ChromeTabs.h"

#include <charconv>

#include "rpc/HelperError.h"
#include "services/browser/BrowserErrors.h"

namespace mirvane {
namespace {

constexpr char kNoAgentTab[] = "No agent tab yet. Call browser_navigate or browser_new_tab, or pass targetId.";
constexpr char kNotStarted[] = "The browser did not start loading the address.";

std::optional<int64_t> parseDecimal(std::string_view text) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) return std::nullopt;
  }
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int64_t> ChromeTabs::parseTargetId(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return parseDecimal(*text);
}

Json ChromeTabs::answer(const std::string& requested, int64_t tabId, bool newTab, const Navigation& navigation) {
  Json result{{"navigated", true},
              {"url", navigation.url.empty() ? requested : navigation.url},
              {"targetId", std::to_string(tabId)},
              {"newTab", newTab},
              {"method", "applescript"}};
  // A navigation that never started, or that the browser gave up on at once, did not happen.
  if (navigation.errorText || !navigation.started) {
    result["navigated"] = false;
    result["url"] = requested;
    result["error"] = navigation.errorText.value_or(kNotStarted);
  }
  return result;
}

Json ChromeTabs::navigateTab(int64_t tabId, const std::string& url) {
  Navigation navigation = take(browser_.navigate({tabId, url}));
  return answer(url, tabId, false, navigation);
}

Json ChromeTabs::navigate(const std::string& url, const std::optional<std::string>& targetId) {
  if (auto tabId = parseTargetId(targetId)) {
    Json result = navigateTab(*tabId, url);
    agentTabId_ = *tabId;
    return result;
  }
  if (!agentTabId_) return openTab(url);
  auto probe = browser_.probeTab({*agentTabId_});
  // The agent tab went away (closed by the user, or the browser restarted): start a fresh one.
  // Any other failure is the browser's, and is answered as such.
  if (!probe.ok() && probe.failure().kind == BrowserFailure::Kind::noSuchTab) return openTab(url);
  take(std::move(probe));
  return navigateTab(*agentTabId_, url);
}

Json ChromeTabs::openTab(const std::string& url) {
  OpenedTab opened = take(browser_.openTab({url}));
  agentTabId_ = opened.tabId;
  return answer(url, opened.tabId, true, opened.navigation);
}

Json ChromeTabs::listTabs(int64_t pid) {
  Json tabs = Json::array();
  for (const auto& tab : take(browser_.listTabs({})))
    tabs.push_back(Json{{"targetId", std::to_string(tab.tabId)}, {"title", tab.title}, {"url", tab.url}});
  return Json{{"count", tabs.size()}, {"pid", pid}, {"tabs", std::move(tabs)}};
}

void ChromeTabs::bringAgentTabForward() {
  if (!agentTabId_) return;
  auto activated = browser_.activateTab({*agentTabId_});
  using Kind = BrowserFailure::Kind;
  if (!activated.ok() && (activated.failure().kind == Kind::noSuchTab || activated.failure().kind == Kind::notScriptable))
    return;
  take(std::move(activated));
}

int64_t ChromeTabs::resolveTabId(const std::optional<std::string>& targetId) {
  if (auto tabId = parseTargetId(targetId)) return *tabId;
  if (agentTabId_) return *agentTabId_;
  auto only = take(browser_.singleTab({}));
  if (!only) throw HelperError::failed(kNoAgentTab);
  return *only;
}

}  // namespace mirvane
