#pragma once
// Reading and clicking the page in one Chrome tab, by JavaScript run in the page.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "base/Json.h"
#include "platform/BrowserControl.h"

namespace mirvane {

class ChromePages {
 public:
  ChromePages(BrowserControl& browser, Clock& clock) : browser_(browser), clock_(clock) {}

  PageTitle titleAndUrl(int64_t tabId);
  // Waits a bounded time for the page to finish loading (the browser says when); true once its
  // ready state is "complete".
  bool waitUntilComplete(int64_t tabId);

  Json text(int64_t tabId, int64_t maxChars);
  Json structure(int64_t tabId, bool contentOnly, int64_t maxResults);
  // `text` is used as visible text to look for (never as a selector); `markId` is a mark number.
  Json click(int64_t tabId, const std::string& text, std::optional<int64_t> markId);
  // Accepts or dismisses the JavaScript dialog open in the tab.
  Json handleDialog(int64_t tabId, bool accept, const std::optional<std::string>& promptText);

 private:
  // The JavaScript's answer parsed as a JSON object, or nothing.
  std::optional<Json> runForObject(int64_t tabId, const std::string& javaScript);
  // The page's own "url", else the tab's where the page is the browser's error page.
  std::string pageUrl(int64_t tabId, const Json& page);

  BrowserControl& browser_;
  Clock& clock_;
};

}  // namespace mirvane
