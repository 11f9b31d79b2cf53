#pragma once
// A fake browser: the front window's tabs as plain data, navigations that land (or stall, or are
// given up with the browser's reason), page scripts answered from a table, failures a test names
// per operation, and a log of every call.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/BrowserControl.h"

namespace mirvane::fake {

class FakeBrowser final : public BrowserControl {
 public:
  BrowserOutcome<Navigation> navigate(const browser_command::SetUrl& command) override;
  BrowserOutcome<Done> probeTab(const browser_command::ProbeTab& command) override;
  BrowserOutcome<OpenedTab> openTab(const browser_command::NewTab& command) override;
  BrowserOutcome<std::vector<BrowserTab>> listTabs(const browser_command::ListTabs& command) override;
  BrowserOutcome<std::optional<int64_t>> singleTab(const browser_command::SingleTab& command) override;
  BrowserOutcome<PageTitle> titleAndUrl(const browser_command::TitleAndUrl& command) override;
  BrowserOutcome<std::string> readyState(const browser_command::ReadyState& command) override;
  BrowserOutcome<std::string> runPageScript(const browser_command::RunPageScript& command) override;
  BrowserOutcome<Done> activateTab(const browser_command::ActivateTab& command) override;
  BrowserOutcome<JavaScriptDialog> handleDialog(const browser_command::HandleDialog& command) override;

  struct Tab {
    int64_t tabId = 0;
    std::string title;
    std::string url;
    std::string readyState = "complete";
    std::optional<JavaScriptDialog> dialog;  // open in the page
    bool crashed = false;
  };
  // The front window's tabs in the tab strip's order; none when no window is open.
  std::vector<Tab> tabs;
  int64_t nextTabId = 1;
  // Addresses the browser gives up on at once, with its reason ("net::ERR_CONNECTION_REFUSED").
  std::map<std::string, std::string> errorTexts;
  // False: navigations never start within the wait, as in a tab that is stuck.
  bool navigationsStart = true;
  // Readiness answers given before the tab's own readyState, in order. A readiness wait goes
  // through them as the states the page passes during the wait, and ends at "complete", at a
  // failure that is not a page still loading, or at the tab's own readyState.
  std::deque<BrowserOutcome<std::string>> readyAnswers;
  // Page script answers by JavaScript text, in any tab; other scripts answer "".
  std::map<std::string, std::string> pageAnswers;
  // Dialogs that page scripts open, by JavaScript text: the script stops at the dialog.
  std::map<std::string, JavaScriptDialog> dialogsOpenedBy;
  // The tab in front of the window.
  int64_t activeTabId = 0;
  // Operations that fail every time, by name ("navigate", "probeTab", ...).
  std::map<std::string, BrowserFailure> failing;
  // Every call in order, as "<operation> <tab id> <text>"; page scripts with a user gesture as
  // "runPageScript+gesture".
  std::vector<std::string> calls;

  Tab* findTab(int64_t tabId);

 private:
  // The failure named for `operation`, logging the call either way.
  const BrowserFailure* enter(const std::string& operation, int64_t tabId, const std::string& text);
  // Why the tab's page cannot run a script now, if it cannot.
  std::optional<BrowserFailure> blocked(const Tab& tab) const;
};

}  // namespace mirvane::fake
