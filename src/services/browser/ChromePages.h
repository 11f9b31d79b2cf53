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
  // Replaces a text field's content (found by `markId`, else by its label or placeholder `text`);
  // "typed" is true once the field reads back as `value`.
  Json fill(int64_t tabId, const std::string& text, std::optional<int64_t> markId, const std::string& value);
  // Chooses an option of a select; "selected" is true once the select reads back as that option.
  Json selectOption(int64_t tabId, const std::string& text, std::optional<int64_t> markId, const std::string& option);
  // Starts noting the keys the tab's page receives, after focusing the element named (if any);
  // nothing when that element is not there. Answers the token to ask keysSeen with.
  std::optional<std::string> watchKeys(int64_t tabId, const std::string& text, std::optional<int64_t> markId);
  // {"keysSeen", "sameDocument"}: the keys noted under `token`, polled briefly, since a key event
  // reaches the page a moment after it is posted.
  Json keysSeen(int64_t tabId, const std::string& token);
  // Accepts or dismisses the JavaScript dialog open in the tab.
  Json handleDialog(int64_t tabId, bool accept, const std::optional<std::string>& promptText);

 private:
  // The JavaScript's answer parsed as a JSON object, or nothing.
  std::optional<Json> runForObject(int64_t tabId, const std::string& javaScript);
  // The page's own "url", else the tab's where the page is the browser's error page.
  std::string pageUrl(int64_t tabId, const Json& page);

  // An answer of a form operation: the page's own, or `notDone` false when the page gave none.
  Json formAnswer(int64_t tabId, const std::string& javaScript, const char* notDone);

  BrowserControl& browser_;
  Clock& clock_;
  int64_t watches_ = 0;  // key watches started, for tokens no page can guess from an earlier one
};

}  // namespace mirvane
