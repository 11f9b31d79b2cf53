#include "services/browser/ChromePages.h"

#include "base/JsonReader.h"
#include "base/Text.h"
#include "services/browser/BrowserErrors.h"
#include "services/browser/ChromeScripts.h"

namespace mirvane {
namespace {

// How long a state read waits for the page to finish loading before it answers "loading".
constexpr int64_t kLoadWaitMillis = 500;
constexpr char kComplete[] = "complete";
constexpr char kNotClicked[] = "Page element was not clicked.";
constexpr char kNotFound[] = "No such element on the page: look it up with browser_get_page_structure.";
constexpr int kKeyReadAttempts = 6;
constexpr int64_t kKeyReadPauseMillis = 50;
// The browser's own page for an address it could not load: the page calls itself this, while the
// tab (and its address bar) names the address that failed.
constexpr std::string_view kErrorPageScheme = "chrome-error:";

// A tab or browser that is gone, a page stopped by a dialog or a crashed page is not a page still
// loading: the reason is answered at once.
bool isNotLoading(const BrowserFailure& failure) {
  using Kind = BrowserFailure::Kind;
  return failure.kind != Kind::timedOut && failure.kind != Kind::refused;
}

// The page's answer parsed as a JSON object, or nothing.
std::optional<Json> asObject(const std::string& answer) {
  Json parsed = readJson(answer);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

std::string stringOr(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

PageTitle ChromePages::titleAndUrl(int64_t tabId) { return take(browser_.titleAndUrl({tabId})); }

bool ChromePages::waitUntilComplete(int64_t tabId) {
  auto state = browser_.readyState({tabId, kLoadWaitMillis});
  if (state.ok()) return state.value() == kComplete;
  // A page that did not answer in time is still loading.
  if (isNotLoading(state.failure())) raiseBrowserFailure(state.failure());
  return false;
}

std::optional<Json> ChromePages::runForObject(int64_t tabId, const std::string& javaScript) {
  return asObject(take(browser_.runPageScript({tabId, javaScript, false})));
}

std::string ChromePages::pageUrl(int64_t tabId, const Json& page) {
  std::string url = stringOr(page, "url");
  // Every read names the address the tab is at, as "browser.getState" does.
  if (url.starts_with(kErrorPageScheme)) return titleAndUrl(tabId).url;
  return url;
}

Json ChromePages::text(int64_t tabId, int64_t maxChars) {
  // A negative budget cannot cut anything to size: it is taken as no room at all.
  const size_t budget = static_cast<size_t>(std::max<int64_t>(maxChars, 0));
  auto page = runForObject(tabId, chrome_scripts::pageTextJs());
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
  // Only the kept part is measured: the whole text of a big page would cost more than the read.
  if (const size_t kept = text::graphemePrefixLength(body, budget); kept < body.size()) {
    body.resize(kept);
    truncated = true;
  }
  result["title"] = stringOr(*page, "title");
  result["url"] = pageUrl(tabId, *page);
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
  return Json{{"title", stringOr(*page, "title")}, {"url", pageUrl(tabId, *page)},
              {"count", count},                    {"contentOnly", contentOnly},
              {"source", "javascript"},            {"targetId", std::to_string(tabId)},
              {"elements", std::move(elements)}};
}

Json ChromePages::click(int64_t tabId, const std::string& text, std::optional<int64_t> markId) {
  // A page click counts as a person's (history, pop-ups, focus); reading the page (runForObject)
  // grants it no user activation.
  auto outcome = browser_.runPageScript({tabId, chrome_scripts::clickJs(text, markId), true});
  // The click ran and the page answered it with a dialog, which now waits for the agent.
  if (!outcome.ok() && outcome.failure().kind == BrowserFailure::Kind::dialogOpened)
    return Json{{"clicked", true}, {"dialog", dialogJson(outcome.failure().dialog.value_or(JavaScriptDialog{}))}};
  auto answer = asObject(take(std::move(outcome)));
  if (!answer) return Json{{"clicked", false}, {"note", kNotClicked}};
  return *answer;
}

Json ChromePages::formAnswer(int64_t tabId, const std::string& javaScript, const char* notDone) {
  // A form operation is a person's action: it may take the focus and open what a click opens.
  auto answer = asObject(take(browser_.runPageScript({tabId, javaScript, true})));
  if (!answer) return Json{{notDone, false}, {"found", false}, {"note", kNotFound}};
  if (!answer->value("found", false)) (*answer)["note"] = kNotFound;
  (*answer)["targetId"] = std::to_string(tabId);
  return *answer;
}

Json ChromePages::fill(int64_t tabId, const std::string& text, std::optional<int64_t> markId, const std::string& value) {
  return formAnswer(tabId, chrome_scripts::fillJs(text, markId, value), "typed");
}

Json ChromePages::selectOption(int64_t tabId, const std::string& text, std::optional<int64_t> markId,
                               const std::string& option) {
  return formAnswer(tabId, chrome_scripts::selectOptionJs(text, markId, option), "selected");
}

std::optional<std::string> ChromePages::watchKeys(int64_t tabId, const std::string& text,
                                                  std::optional<int64_t> markId) {
  const std::string token = std::to_string(clock_.nowMicros()) + "-" + std::to_string(++watches_);
  auto answer = runForObject(tabId, chrome_scripts::watchKeysJs(text, markId, token));
  if (!answer || !answer->value("watching", false)) return std::nullopt;
  return token;
}

Json ChromePages::keysSeen(int64_t tabId, const std::string& token) {
  Json seen = Json::array();
  bool sameDocument = true;
  for (int attempt = 0; attempt < kKeyReadAttempts; ++attempt) {
    auto answer = browser_.runPageScript({tabId, chrome_scripts::keysSeenJs(token), false});
    // A page between documents (the key submitted a form) answers nothing for a moment.
    if (auto page = answer.ok() ? asObject(answer.value()) : std::nullopt) {
      sameDocument = page->value("sameDocument", false);
      if (auto keys = page->find("keys"); keys != page->end() && keys->is_array()) seen = *keys;
      if (!seen.empty() || !sameDocument) break;
    }
    clock_.sleepMillis(kKeyReadPauseMillis);
  }
  return Json{{"keysSeen", std::move(seen)}, {"sameDocument", sameDocument}};
}

Json ChromePages::handleDialog(int64_t tabId, bool accept, const std::optional<std::string>& promptText) {
  JavaScriptDialog closed = take(browser_.handleDialog({tabId, accept, promptText}));
  return Json{{"handled", true}, {"accepted", accept}, {"dialog", dialogJson(closed)}, {"targetId", std::to_string(tabId)}};
}

}  // namespace mirvane
