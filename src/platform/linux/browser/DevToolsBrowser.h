#pragma once
// Browser control on Linux: the DevTools protocol of a running Chromium-family browser.
//
// "front window" is the browser window whose shown page has the focus; when none has it, the
// window the helper last opened or chose a tab in, else the window of the newest tab. A tab's id is a
// number derived from its DevTools target id, which the browser keeps for the tab's life, so that
// a restarted helper, or a second one, names the same tab by the same id. DevTools does not tell
// the tab strip's order: tabs are listed by the browser's numbering of their first history
// entry. Page scripts run in the document the tab shows when they are sent; a tab whose
// navigation is still pending holds page scripts back, so they wait for it only about half a
// second. A JavaScript dialog or a crash that the tab's events reported answers page scripts at
// once. A browser without a reachable DevTools endpoint counts as not scriptable.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/BrowserControl.h"
#include "platform/linux/browser/DevToolsClient.h"
#include "platform/linux/browser/DevToolsEndpoint.h"

namespace mirvane::linux_backend {

// The tab id for a DevTools target id: the same number for the same target in every process.
int64_t tabIdForTarget(std::string_view targetId);

class DevToolsBrowser final : public BrowserControl {
 public:
  DevToolsBrowser();
  ~DevToolsBrowser() override;
  DevToolsBrowser(const DevToolsBrowser&) = delete;
  DevToolsBrowser& operator=(const DevToolsBrowser&) = delete;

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

 private:
  struct Tab {
    int64_t id;
    std::string targetId;
    std::string url;
  };
  // What the helper knows of one tab from its session's events.
  struct TabSession {
    std::string sessionId;
    bool pageEventsOn = false;
    bool navigating = false;          // a cross-document navigation started and has not ended
    int64_t navigationsStarted = 0;   // navigations of any kind seen starting
    int64_t loadsSeen = 0;            // documents the browser reported loaded (or stopped loading)
    std::optional<std::string> context;  // unique id of the shown document's main script context
    int64_t contextNumber = 0;
    int64_t runtimeEnabling = 0;  // the command that reports the script contexts; its answer stays
    std::optional<JavaScriptDialog> dialog;  // open in the page since the browser reported it
    bool crashed = false;                    // the renderer died; a new document ends it
  };

  // Runs `work` on a live connection (made, or made again once when it broke), with DevTools
  // errors and browser failures turned into the outcome's failure.
  template <typename T>
  BrowserOutcome<T> attempt(const std::function<T()>& work);
  void connect();
  void onEvent(const Json& event);
  std::vector<Tab> frontWindowTabs();
  int64_t frontWindowOf(const std::vector<std::pair<Tab, int64_t>>& pages);
  void rememberFrontWindow(const std::string& targetId);
  // The front window's tab with this id, or the noSuchTab failure thrown.
  Tab tabOf(int64_t tabId);
  // The tab's session (attached on first use); with `pageEvents`, its navigation and script
  // context events are switched on too.
  TabSession& sessionFor(const std::string& targetId, bool pageEvents = false);
  TabSession* knownSession(const std::string& targetId);
  // Throws dialogOpen or crashed when the tab's page can run no script now.
  void requireRunnable(const Tab& tab);
  // A call in the target's session.
  Json callInTab(const std::string& targetId, const std::string& method, const Json& params);
  Json call(const std::string& method, const Json& params);
  Json history(const Tab& tab);
  Navigation navigateTab(const Tab& tab, const std::string& url);
  // The document's readiness once the browser reports it loaded, or when `wait` is up.
  std::string awaitLoaded(const Tab& tab, std::chrono::milliseconds wait);
  std::string evaluate(const Tab& tab, const std::string& javaScript, bool readinessProbe, bool userGesture);
  // The script's answer in the document shown now, or nothing when no document could be reached
  // or a navigation turned the script away (`turnedAway`), so that it did not run.
  std::optional<std::string> evaluateOnce(const Tab& tab, const std::string& javaScript, bool readinessProbe,
                                          bool userGesture, bool& turnedAway);

  std::optional<DevToolsEndpoint> endpoint_;
  std::unique_ptr<DevToolsSocket> socket_;
  std::map<std::string, TabSession> sessions_;    // target id -> its session on this connection
  std::map<std::string, int64_t> windows_;        // target id -> browser window id
  std::optional<int64_t> frontWindow_;            // last known to be in front
};

}  // namespace mirvane::linux_backend
