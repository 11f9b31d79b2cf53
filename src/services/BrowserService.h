#pragma once
// Driving Google Chrome for the "browser." methods: which Chrome process to work with, bringing
// it forward, and the navigation, tab and page operations, through Chrome's scripting and its
// keyboard shortcuts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "rpc/Json.h"
#include "rpc/Params.h"
#include "services/AppService.h"
#include "services/AppleScriptRunner.h"
#include "services/BrowserKeyboard.h"
#include "services/ChromePages.h"
#include "services/ChromeTabs.h"
#include "services/PermissionService.h"
#include "services/WindowService.h"

namespace mirvane {

class BrowserService {
 public:
  BrowserService(Platform platform, BrowserKeyboard& keyboard);
  BrowserService(const BrowserService&) = delete;
  BrowserService& operator=(const BrowserService&) = delete;

  // The single entry: every "browser." method with its params.
  Json handle(const std::string& method, const Params& params);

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
  Json keyboardCommand(const std::string& chord);
  Json navigate(const Params& params);
  Json navigateByKeyboard(const std::string& url);
  Json pageState(const std::optional<std::string>& targetId);
  Json clickPageElement(const Params& params);
  WindowRecord findBrowserWindow();

  Platform platform_;
  BrowserKeyboard& keyboard_;
  WindowService windows_;
  PermissionService permissions_;
  AppService apps_;
  AppleScriptRunner scripts_;
  ChromeTabs tabs_;
  ChromePages pages_;
  std::optional<int32_t> lockedPid_;
};

}  // namespace mirvane
