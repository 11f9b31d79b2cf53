#pragma once
// Chrome's tabs as the agent sees them: the agent tab that navigation opens and reuses, the tab
// list of the front window, and the choice of the tab that page operations act on.
#include <cstdint>
#include <optional>
#include <string>

#include "base/Json.h"
#include "platform/BrowserControl.h"

namespace mirvane {

class ChromeTabs {
 public:
  explicit ChromeTabs(BrowserControl& browser) : browser_(browser) {}

  // A tab id given as text: non-empty, wholly a decimal integer with an optional sign.
  static std::optional<int64_t> parseTargetId(const std::optional<std::string>& text);

  // Navigates the tab named by `targetId`, else the agent tab, else a new tab.
  Json navigate(const std::string& url, const std::optional<std::string>& targetId);
  // Opens a new tab in the front window (a window is made when there is none); it becomes the agent tab.
  Json openTab(const std::string& url);
  // The front window's tabs; `pid` is reported as given.
  Json listTabs(int64_t pid);
  // The tab a page operation acts on: the given id, else the agent tab, else the only tab.
  int64_t resolveTabId(const std::optional<std::string>& targetId);

  // Brings the agent tab to the front of its window, so that keyboard commands act on it. Nothing
  // happens without an agent tab, or when it is gone or the browser gives no control channel:
  // the keys then act on the tab in front, as a person's would.
  void bringAgentTabForward();

  std::optional<int64_t> agentTabId() const { return agentTabId_; }

 private:
  Json navigateTab(int64_t tabId, const std::string& url);
  static Json answer(const std::string& requested, int64_t tabId, bool newTab, const Navigation& navigation);

  BrowserControl& browser_;
  std::optional<int64_t> agentTabId_;
};

}  // namespace mirvane
