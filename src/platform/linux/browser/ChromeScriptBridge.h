#pragma once
// The AppleScript facility on Linux: it understands exactly the Chrome scripts of the helper's
// ChromeScripts table and carries them out over the DevTools protocol of a running
// Chromium-family browser on loopback. Any other script does not compile.
//
// "front window" is the browser window holding the most recently active page. A tab's id is a
// number derived from its DevTools target id, which the browser keeps for the tab's life, so that
// a restarted helper, or a second one, names the same tab by the same id. DevTools does not tell
// the tab strip's order: tabs are listed by the browser's numbering of their first history
// entry. Page scripts run in the document the tab shows when they are sent, the page click with a
// user gesture, as a person's click; a tab whose navigation is still pending holds page scripts
// back, so they wait for it only about half a second. A browser without a reachable DevTools
// endpoint refuses like an application that may not be automated (error -1743).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AppleScript.h"
#include "platform/linux/browser/DevToolsClient.h"
#include "platform/linux/browser/DevToolsEndpoint.h"

namespace mirvane::linux_backend {

// One recognised script: what to do, on which tab, with which text.
struct ChromeCommand {
  enum class Kind { setUrl, tabIdProbe, newTab, tabList, singleTab, titleAndUrl, readyState, executeJavaScript };
  Kind kind;
  int64_t tabId = 0;
  std::string text;  // the URL or the JavaScript, unescaped
};
// The command a script text stands for, or nothing when it is not one of the helper's scripts.
std::optional<ChromeCommand> parseChromeScript(const std::string& source);
// The tab id for a DevTools target id: the same number for the same target in every process.
int64_t tabIdForTarget(std::string_view targetId);

class ChromeScriptBridge final : public AppleScript {
 public:
  ChromeScriptBridge();
  ~ChromeScriptBridge() override;
  ScriptOutcome run(const std::string& source) override;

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
    std::optional<std::string> context;  // unique id of the shown document's main script context
    int64_t contextNumber = 0;
    int64_t runtimeEnabling = 0;  // the command that reports the script contexts; its answer stays
  };

  // Throws DevToolsError or a ScriptFailure.
  std::string perform(const ChromeCommand& command);
  void connect();
  void onEvent(const Json& event);
  std::vector<Tab> frontWindowTabs();
  const Tab& tabOf(const std::vector<Tab>& tabs, int64_t tabId);
  // The tab's session (attached on first use); with `pageEvents`, its navigation and script
  // context events are switched on too.
  TabSession& sessionFor(const std::string& targetId, bool pageEvents = false);
  TabSession* knownSession(const std::string& targetId);
  // A call in the target's session.
  Json callInTab(const std::string& targetId, const std::string& method, const Json& params);
  Json call(const std::string& method, const Json& params);
  Json history(const Tab& tab);
  std::string navigate(const Tab& tab, const std::string& url);
  std::string evaluate(const Tab& tab, const std::string& javaScript, bool readinessProbe, bool userGesture);
  // The script's answer in the document shown now, or nothing when no document could be reached
  // or a navigation turned the script away (`turnedAway`), so that it did not run.
  std::optional<std::string> evaluateOnce(const Tab& tab, const std::string& javaScript, bool readinessProbe,
                                          bool userGesture, bool& turnedAway);

  std::optional<DevToolsEndpoint> endpoint_;
  std::unique_ptr<DevToolsSocket> socket_;
  std::unique_ptr<DevToolsHttpConnection> http_;  // the target list, on the same endpoint
  std::map<std::string, TabSession> sessions_;    // target id -> its session on this connection
  std::map<std::string, int64_t> windows_;        // target id -> browser window id
};

}  // namespace mirvane::linux_backend
