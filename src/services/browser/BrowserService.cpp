#include "services/browser/BrowserService.h"

#include <cctype>
#include <charconv>

#include "rpc/HelperError.h"
#include "base/Text.h"
#include "services/browser/BrowserErrors.h"

namespace mirvane {
namespace {

const char* const kChromeBundleIdentifiers[] = {"com.google.Chrome", "com.google.Chrome.beta",
                                                "com.google.Chrome.canary"};
const std::vector<std::string> kPreferredBrowserNames = {"Google Chrome", "Chrome", "Chromium", "Safari"};
constexpr char kChromeQuery[] = "Google Chrome";
constexpr char kSeveralChromes[] = "More than one Chrome instance is running. Pass pid.";
constexpr char kNoChromeWithPid[] = "No Chrome process with pid {pid}.";
constexpr char kClickNeedsTarget[] = "browser_click_page_element requires id or selectorOrText.";
constexpr char kBlankPage[] = "about:blank";
constexpr char kFormNeedsTarget[] = "Pass id (from browser_get_page_structure) or field (the element's label or placeholder).";
constexpr char kKeyElementMissing[] = "No such element on the page: look it up with browser_get_page_structure.";
constexpr char kKeyNotSeen[] =
    "The page did not receive the key: the keyboard focus may be outside the page (the address bar, another "
    "window). Name the element to focus with id or field.";
constexpr char kDocumentReplaced[] =
    "The page was replaced after the key (a form was sent or a link followed), so whether it saw the key cannot be read.";
constexpr char kScriptAddress[] =
    "javascript: addresses are not opened: they run code in the page instead of loading one. Pass an http(s) or "
    "file address.";

// The tab shortcut's number for a tab position from 0, for any index (the largest would overflow
// a signed sum; the shortcut for a position past 8 is an unknown key all the same).
std::string oneBased(int64_t index) {
  return index < 0 ? std::to_string(index + 1) : std::to_string(static_cast<uint64_t>(index) + 1);
}

// Whether the browser would run `url` as a script in the page rather than load it. Browsers
// drop tabs and line breaks anywhere and blanks and control characters in front before they read
// the scheme, in any case.
bool isScriptAddress(const std::string& url) {
  std::string scheme;
  for (char c : url) {
    if (c == '\t' || c == '\n' || c == '\r' || (scheme.empty() && static_cast<unsigned char>(c) <= 0x20)) continue;
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme.size() == 11) break;
  }
  return scheme == "javascript:";
}

// Pauses, in milliseconds.
constexpr int64_t kFocusSettleMillis = 120;
constexpr int64_t kActivateSettleMillis = 250;
constexpr int64_t kRefocusSettleMillis = 150;
constexpr int64_t kAfterEscapeMillis = 80;
constexpr int64_t kAfterNewTabMillis = 180;
constexpr int64_t kAfterAddressBarMillis = 120;
constexpr int64_t kAfterPasteMillis = 80;

bool isChrome(const RunningApplication& app) {
  if (!app.bundleIdentifier) return false;
  for (const char* id : kChromeBundleIdentifiers)
    if (*app.bundleIdentifier == id) return true;
  return false;
}

std::optional<int64_t> windowPid(const WindowRecord& window) {
  return window.pid > 0 ? std::optional<int64_t>(window.pid) : std::nullopt;
}

// Text that reads wholly as a decimal integer with an optional sign.
std::optional<int64_t> decimal(const std::string& text) { return ChromeTabs::parseTargetId(text); }

// The element a form operation names: by number, else by its text, which may be a number too.
std::optional<int64_t> formMark(std::optional<int64_t> id, const std::string& field) {
  return id ? id : decimal(field);
}

// The text that names a form operation's element; refused before anything is asked of the
// browser when neither it nor a number names one.
std::string formText(std::optional<int64_t> id, const std::optional<std::string>& field) {
  std::string q = text::trim(field.value_or(""));
  if (!id && q.empty()) throw HelperError::invalidParams(kFormNeedsTarget);
  return q;
}

}  // namespace

BrowserService::BrowserService(Platform platform, BrowserKeyboard& keyboard)
    : platform_(platform),
      keyboard_(keyboard),
      windows_(platform),
      permissions_(platform),
      apps_(platform),
      tabs_(platform.browser),
      pages_(platform.browser, platform.clock) {}

std::vector<RunningApplication> BrowserService::chromeApps() {
  std::vector<RunningApplication> chromes;
  for (auto& app : platform_.workspace.runningApplications())
    if (isChrome(app)) chromes.push_back(std::move(app));
  return chromes;
}

std::string BrowserService::candidateMessage(const std::string& base, const std::vector<RunningApplication>& apps) {
  if (apps.empty()) return base + " Candidates: (none).";
  std::string message = base + " Candidates: ";
  for (size_t i = 0; i < apps.size(); ++i) {
    if (i > 0) message += "; ";
    message += "pid=" + std::to_string(apps[i].pid) + " title=\"" + apps[i].localizedName.value_or("Chrome") + "\"";
  }
  return message + ".";
}

void BrowserService::resolveChrome(std::optional<int64_t> pid) {
  auto chromes = chromeApps();
  if (!pid) {
    if (chromes.size() == 1) lockedPid_ = chromes[0].pid;
    if (chromes.size() > 1) throw HelperError::failed(candidateMessage(kSeveralChromes, chromes));
    return;
  }
  for (const auto& app : chromes) {
    if (app.pid == *pid) {
      lockedPid_ = app.pid;
      platform_.workspace.activate(app.pid, ActivationOption::ignoringOtherApps);
      return;
    }
  }
  std::string base = kNoChromeWithPid;
  base.replace(base.find("{pid}"), 5, std::to_string(*pid));
  throw HelperError::failed(candidateMessage(base, chromes));
}

void BrowserService::activateChrome() {
  auto chromes = chromeApps();
  if (lockedPid_) {
    for (const auto& app : chromes) {
      if (app.pid == *lockedPid_) {
        platform_.workspace.activate(app.pid, ActivationOption::ignoringOtherApps);
        return;
      }
    }
  }
  if (!chromes.empty()) {
    lockedPid_ = chromes[0].pid;
    platform_.workspace.activate(chromes[0].pid, ActivationOption::ignoringOtherApps);
    return;
  }
  apps_.launch(std::nullopt, std::string(kChromeQuery));
  chromes = chromeApps();
  if (!chromes.empty()) lockedPid_ = chromes[0].pid;
}

WindowRecord BrowserService::findBrowserWindow() { return windows_.findBrowserWindow(kPreferredBrowserNames); }

WindowRecord BrowserService::ensureChromeFocused() {
  activateChrome();
  WindowRecord window = findBrowserWindow();
  windows_.focus(windowPid(window), std::nullopt, window.handle);
  platform_.clock.sleepMillis(kFocusSettleMillis);
  return findBrowserWindow();
}

Json BrowserService::stateFromWindow(const WindowRecord& window) {
  return Json{{"handle", window.handle},         {"pid", window.pid},          {"title", window.title},
              {"url", nullptr},                  {"urlSource", ""},            {"isForeground", window.isForeground},
              {"isMaximized", false},            {"isFullscreenLike", false}};
}

Json BrowserService::focus(std::optional<int64_t> pid) {
  resolveChrome(pid);
  return focusSequence(false);
}

Json BrowserService::prepare(std::optional<int64_t> pid) {
  resolveChrome(pid);
  return focusSequence(true);
}

Json BrowserService::back(std::optional<int64_t> pid) {
  resolveChrome(pid);
  return keyboardCommand("Command+[");
}

Json BrowserService::forward(std::optional<int64_t> pid) {
  resolveChrome(pid);
  return keyboardCommand("Command+]");
}

Json BrowserService::refresh(std::optional<int64_t> pid) {
  resolveChrome(pid);
  return keyboardCommand("Command+R");
}

Json BrowserService::newTab(std::optional<int64_t> pid) {
  resolveChrome(pid);
  ensureChromeFocused();
  permissions_.requireChromeAutomation();
  return tabs_.openTab(kBlankPage);
}

Json BrowserService::closeTab(std::optional<int64_t> pid) {
  resolveChrome(pid);
  return keyboardCommand("Command+W");
}

Json BrowserService::listTabs(std::optional<int64_t> pid) {
  resolveChrome(pid);
  return tabs_.listTabs(lockedPid_.value_or(0));
}

Json BrowserService::switchTab(std::optional<int64_t> pid, int64_t index) {
  resolveChrome(pid);
  keyboardCommand("Command+" + oneBased(index), KeyTarget::frontTab);
  return Json{{"index", index}};
}

Json BrowserService::getState(std::optional<int64_t> pid, const std::optional<std::string>& targetId) {
  resolveChrome(pid);
  return pageState(targetId);
}

Json BrowserService::getText(std::optional<int64_t> pid, const std::optional<std::string>& targetId,
                             int64_t maxChars) {
  resolveChrome(pid);
  auto tabId = tabs_.resolveTabId(targetId);
  return pages_.text(tabId, maxChars);
}

Json BrowserService::getPageStructure(std::optional<int64_t> pid, const std::optional<std::string>& targetId,
                                      bool contentOnly, int64_t maxResults) {
  resolveChrome(pid);
  auto tabId = tabs_.resolveTabId(targetId);
  return pages_.structure(tabId, contentOnly, maxResults);
}

Json BrowserService::focusSequence(bool prepare) {
  activateChrome();
  platform_.clock.sleepMillis(kActivateSettleMillis);
  WindowRecord window = findBrowserWindow();
  const FocusResult focused = windows_.focus(windowPid(window), std::nullopt, window.handle);
  platform_.clock.sleepMillis(kRefocusSettleMillis);
  window = findBrowserWindow();
  Json state = stateFromWindow(window);
  if (!prepare) return state;
  // Verified only when the focused window itself came to the front and is still the browser
  // window found afterwards: its application being frontmost says nothing of which window is.
  const bool verified = focused.verified && focused.window.handle == window.handle &&
                        platform_.workspace.frontmostWindow() == window.handle;
  return Json{{"ready", true},          {"focusAttempted", true}, {"focusVerified", verified},
              {"isMaximized", false},   {"isFullscreenLike", false}, {"state", std::move(state)},
              {"window", window.toJson()}};
}

Json BrowserService::keyboardCommand(const std::string& chord, KeyTarget target) {
  ensureChromeFocused();
  if (target == KeyTarget::agentTab) tabs_.bringAgentTabForward();
  keyboard_.hotkey(chord);
  return Json{{"ok", true}};
}

Json BrowserService::navigate(std::optional<int64_t> pid, const std::string& url, bool allowFallback,
                              const std::optional<std::string>& targetId) {
  if (isScriptAddress(url))
    return Json{{"navigated", false}, {"url", url}, {"newTab", false}, {"method", "applescript"}, {"error", kScriptAddress}};
  resolveChrome(pid);
  ensureChromeFocused();
  try {
    permissions_.requireChromeAutomation();
    return tabs_.navigate(url, targetId);
  } catch (const HelperError& e) {
    if (e.kind() != HelperError::Kind::needsPermission || !allowFallback) throw;
  }
  return navigateByKeyboard(url);
}

Json BrowserService::navigateByKeyboard(const std::string& url) {
  keyboard_.keyPress("Escape");
  platform_.clock.sleepMillis(kAfterEscapeMillis);
  keyboard_.hotkey("Command+T");
  platform_.clock.sleepMillis(kAfterNewTabMillis);
  keyboard_.hotkey("Command+L");
  platform_.clock.sleepMillis(kAfterAddressBarMillis);
  // The URL reaches the address bar by pasting; the pasteboard keeps it afterwards.
  keyboard_.setPasteboardText(url);
  keyboard_.hotkey("Command+V");
  platform_.clock.sleepMillis(kAfterPasteMillis);
  keyboard_.keyPress("Return");
  return Json{{"navigated", true}, {"url", url}, {"newTab", true}, {"method", "keyboard"}, {"fallback", true}};
}

Json BrowserService::pageState(const std::optional<std::string>& targetId) {
  const int64_t tabId = tabs_.resolveTabId(targetId);
  auto first = pages_.titleAndUrl(tabId);
  Json state = stateFromWindow(findBrowserWindow());
  state["title"] = first.title;
  state["url"] = first.url;
  state["urlSource"] = "applescript";
  state["targetId"] = std::to_string(tabId);
  if (!pages_.waitUntilComplete(tabId)) {
    state["loading"] = true;
    return state;
  }
  auto settled = pages_.titleAndUrl(tabId);
  state["title"] = settled.title;
  state["url"] = settled.url;
  state["loading"] = false;
  return state;
}

Json BrowserService::clickPageElement(std::optional<int64_t> pid, std::optional<int64_t> id,
                                      const std::optional<std::string>& selectorOrText,
                                      const std::optional<std::string>& targetId) {
  resolveChrome(pid);
  const std::string q = text::trim(selectorOrText.value_or(""));
  std::optional<int64_t> markId = id;
  if (!markId) {
    if (q.empty()) throw HelperError::invalidParams(kClickNeedsTarget);
    markId = decimal(q);
  }
  const int64_t tabId = tabs_.resolveTabId(targetId);
  return pages_.click(tabId, q, markId);
}

Json BrowserService::handleDialog(std::optional<int64_t> pid, const std::optional<std::string>& targetId, bool accept,
                                  const std::optional<std::string>& promptText) {
  resolveChrome(pid);
  const int64_t tabId = tabs_.resolveTabId(targetId);
  return pages_.handleDialog(tabId, accept, promptText);
}

Json BrowserService::typeInPageElement(std::optional<int64_t> pid, std::optional<int64_t> id,
                                       const std::optional<std::string>& field, const std::string& text,
                                       const std::optional<std::string>& targetId) {
  const std::string q = formText(id, field);
  resolveChrome(pid);
  return pages_.fill(tabs_.resolveTabId(targetId), q, formMark(id, q), text);
}

Json BrowserService::selectOption(std::optional<int64_t> pid, std::optional<int64_t> id,
                                  const std::optional<std::string>& field, const std::string& option,
                                  const std::optional<std::string>& targetId) {
  const std::string q = formText(id, field);
  resolveChrome(pid);
  return pages_.selectOption(tabs_.resolveTabId(targetId), q, formMark(id, q), option);
}

Json BrowserService::pressKey(std::optional<int64_t> pid, const std::string& key, std::optional<int64_t> id,
                              const std::optional<std::string>& field, const std::optional<std::string>& targetId) {
  resolveChrome(pid);
  const std::string q = text::trim(field.value_or(""));
  const int64_t tabId = tabs_.resolveTabId(targetId);
  const std::optional<std::string> token = pages_.watchKeys(tabId, q, formMark(id, q));
  if (!token)
    return Json{{"pressed", false}, {"seenByPage", false}, {"key", key}, {"note", kKeyElementMissing},
                {"targetId", std::to_string(tabId)}};
  // The key goes where the keyboard focus is: the browser's window, with this tab in front.
  ensureChromeFocused();
  take(platform_.browser.activateTab({tabId}));
  keyboard_.keyPress(key);
  Json seen = pages_.keysSeen(tabId, *token);
  const bool reached = !seen["keysSeen"].empty();
  Json answer{{"pressed", true},
              {"key", key},
              {"seenByPage", reached},
              {"keysSeen", seen["keysSeen"]},
              {"documentReplaced", !seen["sameDocument"].get<bool>()},
              {"targetId", std::to_string(tabId)}};
  if (!reached) answer["note"] = seen["sameDocument"].get<bool>() ? kKeyNotSeen : kDocumentReplaced;
  return answer;
}

}  // namespace mirvane
