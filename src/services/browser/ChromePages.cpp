#include "services/browser/ChromePages.h"

#include "base/Cancellation.h"
#include "base/JsonReader.h"
#include "base/Text.h"
#include "platform/common/ChromeScripts.h"

namespace mirvane {
namespace {

constexpr int kReadyAttempts = 6;
constexpr int64_t kReadyPauseMillis = 80;
constexpr char kComplete[] = "complete";
constexpr char kNotClicked[] = "Page element was not clicked.";

std::string stringOr(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

ChromePages::TitleAndUrl ChromePages::titleAndUrl(int64_t tabId) {
  std::string answer = scripts_.run(chrome_scripts::titleAndUrl(tabId));
  auto lineBreak = answer.find('\n');
  if (lineBreak == std::string::npos) return {answer, std::nullopt};
  std::string url = answer.substr(lineBreak + 1);
  // Parts after a second line break are not the URL's.
  if (auto next = url.find('\n'); next != std::string::npos) url.erase(next);
  return {answer.substr(0, lineBreak), url};
}

bool ChromePages::waitUntilComplete(int64_t tabId) {
  for (int attempt = 0; attempt < kReadyAttempts; ++attempt) {
    checkpoint(attempt, kReadyAttempts);
    try {
      if (scripts_.run(chrome_scripts::readyState(tabId)) == kComplete) return true;
    } catch (const std::exception&) {
      // A failed probe counts as not complete yet.
    }
    clock_.sleepMillis(kReadyPauseMillis);
  }
  return false;
}

std::optional<Json> ChromePages::runForObject(int64_t tabId, const std::string& javaScript) {
  std::string answer = scripts_.run(chrome_scripts::tabJavaScript(tabId, javaScript));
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
  auto answer = runForObject(tabId, chrome_scripts::clickJs(text, markId));
  if (!answer) return Json{{"clicked", false}, {"note", kNotClicked}};
  return *answer;
}

}  // namespace mirvane
