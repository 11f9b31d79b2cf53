#include "services/browser/ChromePages.h"

#include "base/JsonReader.h"
#include "base/Text.h"
#include "services/browser/BrowserErrors.h"
#include "services/browser/ChromeScripts.h"

namespace mirvane {
namespace {

constexpr int kReadyAttempts = 6;
constexpr int64_t kReadyPauseMillis = 80;
constexpr char kComplete[] = "complete";
constexpr char kNotClicked[] = "Page element was not clicked.";

bool isGone(const BrowserFailure& failure) {
  using Kind = BrowserFailure::Kind;
  return failure.kind == Kind::noSuchTab || failure.kind == Kind::notRunning || failure.kind == Kind::connectionLost;
}

std::string stringOr(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

PageTitle ChromePages::titleAndUrl(int64_t tabId) { return take(browser_.titleAndUrl({tabId})); }

bool ChromePages::waitUntilComplete(int64_t tabId) {
  for (int attempt = 0; attempt < kReadyAttempts; ++attempt) {
    auto state = browser_.readyState({tabId});
    if (state.ok() && state.value() == kComplete) return true;
    // A probe the page did not answer counts as not complete yet; a tab or browser that is gone
    // is not a page still loading.
    if (!state.ok() && isGone(state.failure())) raiseBrowserFailure(state.failure());
    clock_.sleepMillis(kReadyPauseMillis);
  }
  return false;
}

std::optional<Json> ChromePages::runForObject(int64_t tabId, const std::string& javaScript, bool userGesture) {
  std::string answer = take(browser_.runPageScript({tabId, javaScript, userGesture}));
  Json parsed = readJson(answer);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

Json ChromePages::text(int64_t tabId, int64_t maxChars) {
  // A negative budget cannot cut anything to size: it is taken as no room at all.
  const size_t budget = static_cast<size_t>(std::max<int64_t>(maxChars, 0));
  auto page = runForObject(tabId, std::string(chrome_scripts::kPageTextJs));
  Json result{{"title", ""}, {"url", ""}, {"headings", Json::array()}, {"text", ""},
              {"maxChars", static_cast<int64_t>(budget)}, {"truncated", false}, {"targetId", std::to_string(tabId)}};
  if (!page) return result;

  std::string body = stringOr(*page, "text");
  std::vector<std::string> headings;
  if (auto it = page->find("headings"); it != page->end() && it->is_array()) {
    bool allStrings = true;
    for (const auto& h : *it) allStrings = allStrings && h.is_string();
    if (allStrings)
      for (const auto& h : *it) headings.push_back(h.get<std::string>());
  }

  bool truncated = false;
  Json kept = Json::array();
  size_t used = 0;
  for (const auto& heading : headings) {
    size_t length = text::graphemeCount(heading);
    if (used + length > budget) {
      truncated = true;
      break;
    }
    used += length;
    kept.push_back(heading);
  }
  if (text::graphemeCount(body) > budget) {
    body = text::prefixGraphemes(body, budget);
    truncated = true;
  }
  result["title"] = stringOr(*page, "title");
  result["url"] = stringOr(*page, "url");
  result["headings"] = std::move(kept);
  result["text"] = std::move(body);
  result["truncated"] = truncated;
  return result;
}

Json ChromePages::structure(int64_t tabId, bool contentOnly, int64_t maxResults) {
  auto page = runForObject(tabId, chrome_scripts::pageStructureJs(contentOnly, maxResults));
  if (!page)
    return Json{{"count", 0}, {"contentOnly", contentOnly}, {"elements", Json::array()}, {"source", "javascript"}};
  Json elements = Json::array();
  if (auto it = page->find("elements"); it != page->end() && it->is_array()) {
    bool allObjects = true;
    for (const auto& e : *it) allObjects = allObjects && e.is_object();
    if (allObjects) elements = *it;
  }
  const auto count = elements.size();
  return Json{{"title", stringOr(*page, "title")}, {"url", stringOr(*page, "url")},
              {"count", count},                    {"contentOnly", contentOnly},
              {"source", "javascript"},            {"targetId", std::to_string(tabId)},
              {"elements", std::move(elements)}};
}

Json ChromePages::click(int64_t tabId, const std::string& text, std::optional<int64_t> markId) {
  // A page click counts as a person's (history, pop-ups, focus); reading the page grants it no
  // user activation.
  auto answer = runForObject(tabId, chrome_scripts::clickJs(text, markId), true);
  if (!answer) return Json{{"clicked", false}, {"note", kNotClicked}};
  return *answer;
}

}  // namespace mirvane
