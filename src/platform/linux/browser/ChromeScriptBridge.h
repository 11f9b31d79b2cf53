#pragma once
// The AppleScript facility on Linux: it understands exactly the Chrome scripts of the helper's
// ChromeScripts table and carries them out over the DevTools protocol of a running
// Chromium-family browser on loopback. Any other script does not compile.
//
// "front window" is the browser window holding the most recently active page. Tab ids are small
// integers given to the browser's page targets in first-seen order, kept for the life of the
// process. A browser without a reachable DevTools endpoint refuses like an application that may
// not be automated (error -1743).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AppleScript.h"
#include "platform/linux/browser/DevToolsClient.h"
#include "platform/linux/browser/DevToolsEndpoint.h"

namespace mirvane::linux_backend {

// One recognised script: what to do, on which tab, with which text.
struct ChromeCommand {
  enum class Kind { setUrl, tabIdProbe, newTab, tabList, singleTab, titleAndUrl, executeJavaScript };
  Kind kind;
  int64_t tabId = 0;
  std::string text;  // the URL or the JavaScript, unescaped
};
// The command a script text stands for, or nothing when it is not one of the helper's scripts.
std::optional<ChromeCommand> parseChromeScript(const std::string& source);

class ChromeScriptBridge final : public AppleScript {
 public:
  ChromeScriptBridge();
  ~ChromeScriptBridge() override;
  ScriptOutcome run(const std::string& source) override;

 private:
  struct Tab {
    int64_t id;
    std::string targetId;
    std::string title;
    std::string url;
  };

  // Throws DevToolsError or a ScriptOutcome failure.
  std::string perform(const ChromeCommand& command);
  void connect();
  std::vector<Tab> frontWindowTabs();
  const Tab& tabOf(const std::vector<Tab>& tabs, int64_t tabId);
  std::string sessionFor(const std::string& targetId);
  // A call in the target's session.
  Json callInTab(const std::string& targetId, const std::string& method, const Json& params);
  int64_t idFor(const std::string& targetId);
  Json call(const std::string& method, const Json& params, const std::optional<std::string>& sessionId = {});

  std::optional<DevToolsEndpoint> endpoint_;
  std::unique_ptr<DevToolsSocket> socket_;
  std::unique_ptr<DevToolsHttpConnection> http_;  // the target list, on the same endpoint
  std::map<std::string, int64_t> tabIds_;
  int64_t nextTabId_ = 1;
  std::map<std::string, std::string> sessions_;  // target id -> attached session id
  std::map<std::string, int64_t> windows_;       // target id -> browser window id
};

}  // namespace mirvane::linux_backend
