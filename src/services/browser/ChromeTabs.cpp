#include "services/browser/ChromeTabs.h"

#include <charconv>

#include "rpc/HelperError.h"
#include "base/Text.h"
#include "platform/common/ChromeScripts.h"

namespace mirvane {
namespace {

constexpr char kNoAgentTab[] = "No agent tab yet. Call browser_navigate or browser_new_tab, or pass targetId.";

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

std::vector<std::string> splitKeepingEmpty(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

std::optional<int64_t> ChromeTabs::parseTargetId(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return parseDecimal(*text);
}

Json ChromeTabs::navigated(const std::string& url, int64_t tabId, bool newTab) const {
  return Json{{"navigated", true},
              {"url", url},
              {"targetId", std::to_string(tabId)},
              {"newTab", newTab},
              {"method", "applescript"}};
}

Json ChromeTabs::navigate(const std::string& url, const std::optional<std::string>& targetId) {
  if (auto tabId = parseTargetId(targetId)) {
    std::string landed = scripts_.run(chrome_scripts::setUrl(*tabId, url));
    agentTabId_ = *tabId;
    return navigated(landed, *tabId, false);
  }
  if (!agentTabId_) return openTab(url);
  try {
    scripts_.run(chrome_scripts::tabIdProbe(*agentTabId_));
  } catch (const std::exception&) {
    // The agent tab went away (closed by the user, or Chrome restarted): start a fresh one.
    return openTab(url);
  }
  std::string landed = scripts_.run(chrome_scripts::setUrl(*agentTabId_, url));
  return navigated(landed, *agentTabId_, false);
}

Json ChromeTabs::openTab(const std::string& url) {
  auto lines = splitKeepingEmpty(scripts_.run(chrome_scripts::newTab(url)), '\n');
  int64_t tabId = parseDecimal(lines[0]).value_or(0);
  agentTabId_ = tabId;
  return navigated(lines.size() >= 2 ? lines[1] : url, tabId, true);
}

Json ChromeTabs::listTabs(int64_t pid) {
  Json tabs = Json::array();
  for (const auto& line : splitKeepingEmpty(scripts_.run(std::string(chrome_scripts::kTabList)), '\n')) {
    if (line.empty()) continue;
    auto fields = splitKeepingEmpty(line, '\t');
    fields.resize(std::max<size_t>(fields.size(), 3));
    tabs.push_back(Json{{"targetId", fields[0]}, {"title", fields[1]}, {"url", fields[2]}});
  }
  return Json{{"count", tabs.size()}, {"pid", pid}, {"tabs", std::move(tabs)}};
}

int64_t ChromeTabs::resolveTabId(const std::optional<std::string>& targetId) {
  if (auto tabId = parseTargetId(targetId)) return *tabId;
  if (agentTabId_) return *agentTabId_;
  auto only = parseDecimal(text::trim(scripts_.run(std::string(chrome_scripts::kSingleTab))));
  if (!only) throw HelperError::failed(kNoAgentTab);
  return *only;
}

}  // namespace mirvane
