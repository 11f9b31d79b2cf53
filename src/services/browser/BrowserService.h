#pragma once
// Driving Google Chrome for the "browser." methods: which Chrome process to work with, bringing
// it forward, and the navigation, tab and page operations, through the browser control facility
// and Chrome's keyboard shortcuts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "base/Json.h"
#include "rpc/Params.h"
#include "services/AppService.h"
#include "services/browser/BrowserKeyboard.h"
#include "services/browser/ChromePages.h"
#include "services/browser/ChromeTabs.h"
#include "services/PermissionService.h"
#include "services/WindowService.h"

namespace mirvane {

class BrowserService {
 public:
  BrowserService(Platform platform, BrowserKeyboard& keyboard);
  BrowserService(const BrowserService&) = delete;
  BrowserService& operator=(const BrowserService&) = delete;

  // One operation per "browser." method. Each takes the request's params: every one reads "pid"
  // to choose the Chrome it works with.
  Json focus(const Params& params);
  Json prepare(const Params& params);
  Json navigate(const Params& params);
  Json back(const Params& params);
  Json forward(const Params& params);
  Json refresh(const Params& params);
  Json newTab(const Params& params);
  Json closeTab(const Params& params);
  Json getState(const Params& params);
  Json getText(const Params& params);
  Json getPageStructure(const Params& params);
  Json clickPageElement(const Params& params);
  Json handleDialog(const Params& params);
  Json listTabs(const Params& params);
  Json switchTab(const Params& params);

  // Running Chrome applications, in the workspace's order.
  std::vector<RunningApplication> chromeApps();
  void resolveChrome(std::optional<int64_t> pid);
  static std::string candidateMessage(const std::string& base, const std::vector<RunningApplication>& apps);
  void activateChrome();
  WindowRecord ensureChromeFocused();
  static Json stateFromWindow(const WindowRecord& window);

  std::optional<int32_t> lockedPid() const { return lockedPid_; }
  std::optional<int64_t> agentTabId() const { return tabs_.agentTabId(); }

 private:
  Json focusSequence(bool prepare);
  // Keys for the agent's page (history, reload, close) go to the agent tab, brought forward first.
  enum class KeyTarget { frontTab, agentTab };
  Json keyboardCommand(const std::string& chord, KeyTarget target = KeyTarget::agentTab);
  Json navigateByKeyboard(const std::string& url);
  Json pageState(const std::optional<std::string>& targetId);
  WindowRecord findBrowserWindow();

  Platform platform_;
  BrowserKeyboard& keyboard_;
  WindowService windows_;
  PermissionService permissions_;
  AppService apps_;
  ChromeTabs tabs_;
  ChromePages pages_;
  std::optional<int32_t> lockedPid_;
};

}  // namespace mirvane
