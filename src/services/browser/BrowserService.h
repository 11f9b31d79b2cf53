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

  // One operation per "browser." method, with the arguments its row read. `pid` chooses the
  // Chrome to work with (the running one when absent); `targetId` the tab (the agent's when absent).
  Json focus(std::optional<int64_t> pid);
  Json prepare(std::optional<int64_t> pid);
  Json navigate(std::optional<int64_t> pid, const std::string& url, bool allowFallback,
                const std::optional<std::string>& targetId);
  Json back(std::optional<int64_t> pid);
  Json forward(std::optional<int64_t> pid);
  Json refresh(std::optional<int64_t> pid);
  Json newTab(std::optional<int64_t> pid);
  Json closeTab(std::optional<int64_t> pid);
  Json getState(std::optional<int64_t> pid, const std::optional<std::string>& targetId);
  Json getText(std::optional<int64_t> pid, const std::optional<std::string>& targetId, int64_t maxChars);
  Json getPageStructure(std::optional<int64_t> pid, const std::optional<std::string>& targetId, bool contentOnly,
                        int64_t maxResults);
  // The element by its number `id`, else by `selectorOrText` (its number when it is one, else its text).
  Json clickPageElement(std::optional<int64_t> pid, std::optional<int64_t> id,
                        const std::optional<std::string>& selectorOrText, const std::optional<std::string>& targetId);
  // Accepts (with `promptText` typed into a prompt) or dismisses the dialog open in the tab.
  Json handleDialog(std::optional<int64_t> pid, const std::optional<std::string>& targetId, bool accept,
                    const std::optional<std::string>& promptText);
  // The page's form element by its number `id`, else by `field` (its label, placeholder or name).
  // Replaces a text field's content with `text`; "typed" says the field reads back as `text`.
  Json typeInPageElement(std::optional<int64_t> pid, std::optional<int64_t> id, const std::optional<std::string>& field,
                         const std::string& text, const std::optional<std::string>& targetId);
  // Chooses `option` (a value or label) in a select; "selected" says the select reads back as it.
  Json selectOption(std::optional<int64_t> pid, std::optional<int64_t> id, const std::optional<std::string>& field,
                    const std::string& option, const std::optional<std::string>& targetId);
  // Presses a real key in the tab's page, after focusing the element named if any; "seenByPage"
  // says the page received it.
  Json pressKey(std::optional<int64_t> pid, const std::string& key, std::optional<int64_t> id,
                const std::optional<std::string>& field, const std::optional<std::string>& targetId);
  Json listTabs(std::optional<int64_t> pid);
  Json switchTab(std::optional<int64_t> pid, int64_t index);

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
