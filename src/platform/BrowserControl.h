#pragma once
// Driving a Chromium-family browser's tabs, in the terms browser control needs: tabs of the front
// window, navigation, page scripts. A tab is named by a number that stays the same for the tab's
// life, whoever asks. The front window is the browser window that holds the most recently active
// tab; tab lists and tab lookups are within it.
//
// Each call takes one typed command and answers with a typed outcome: its value, or why it did
// not happen. Nothing is thrown for a browser that misbehaves.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace mirvane {

namespace browser_command {

struct SetUrl {
  int64_t tabId = 0;
  std::string url;
};
// Is the tab still there?
struct ProbeTab {
  int64_t tabId = 0;
};
// A new tab in the front window (a window is made when there is none), sent to `url`.
struct NewTab {
  std::string url;
};
struct ListTabs {};
// The front window's only tab, when it has exactly one.
struct SingleTab {};
struct TitleAndUrl {
  int64_t tabId = 0;
};
// The document's readiness, as the page's document.readyState says it; with `waitMillis`, once
// the browser reports the shown document loaded, or when that time is up.
struct ReadyState {
  int64_t tabId = 0;
  int64_t waitMillis = 0;
};
// Runs `javaScript` in the document the tab shows; its completion value comes back as text.
struct RunPageScript {
  int64_t tabId = 0;
  std::string javaScript;
  // Run as a person's action (a click may open pop-ups, enter history and take focus).
  bool userGesture = false;
};
// Brings the tab to the front of its window, as a person choosing it in the tab strip.
struct ActivateTab {
  int64_t tabId = 0;
};
// Closes the JavaScript dialog open in the tab: accepted (OK) or dismissed (Cancel); `promptText`
// is a prompt's answer when accepted.
struct HandleDialog {
  int64_t tabId = 0;
  bool accept = true;
  std::optional<std::string> promptText;
};

}  // namespace browser_command

// A JavaScript dialog a page opened. While it is open the page runs no script.
struct JavaScriptDialog {
  std::string type;  // "alert", "confirm", "prompt" or "beforeunload"
  std::string message;
  std::string defaultPrompt;  // a prompt's suggested answer
};

// Why a browser call did not do what was asked.
struct BrowserFailure {
  enum class Kind {
    notRunning,      // no browser of the family runs on this desktop
    notScriptable,   // one runs, but without a control channel the helper may use
    noSuchTab,       // the front window has no tab with that id
    timedOut,        // the browser did not answer in time
    connectionLost,  // the control channel broke and could not be made again
    refused,         // the browser answered the command with an error, in `detail`
    dialogOpen,      // the tab shows a JavaScript dialog (in `dialog`): its page runs nothing
    dialogOpened,    // the page script ran and opened a dialog (in `dialog`) before it finished
    crashed,         // the tab's page crashed; navigating or reloading brings it back
    noDialog,        // no JavaScript dialog is open in the tab
  };
  Kind kind = Kind::refused;
  std::string detail;
  int64_t tabId = 0;  // the tab asked for
  std::optional<JavaScriptDialog> dialog;
};

template <typename T>
class BrowserOutcome {
 public:
  BrowserOutcome(T value) : state_(std::move(value)) {}
  BrowserOutcome(BrowserFailure failure) : state_(std::move(failure)) {}
  bool ok() const { return state_.index() == 0; }
  const T& value() const { return std::get<0>(state_); }
  T& value() { return std::get<0>(state_); }
  const BrowserFailure& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, BrowserFailure> state_;
};

// A command that answers nothing but whether it was done.
struct Done {};

// What setting a tab's URL came to once the browser had a moment to act on it.
struct Navigation {
  bool started = false;  // the tab began loading something within the wait
  std::string url;       // where the tab is now bound
  // The browser's reason when it gave up on the address at once (a refused connection, a name
  // that does not resolve, an address it will not load).
  std::optional<std::string> errorText;
};

struct OpenedTab {
  int64_t tabId = 0;
  Navigation navigation;
};

struct BrowserTab {
  int64_t tabId = 0;
  std::string title;  // the page's own title, "" when it has none
  std::string url;
};

struct PageTitle {
  std::string title;
  std::string url;
};

class BrowserControl {
 public:
  virtual ~BrowserControl() = default;

  virtual BrowserOutcome<Navigation> navigate(const browser_command::SetUrl& command) = 0;
  virtual BrowserOutcome<Done> probeTab(const browser_command::ProbeTab& command) = 0;
  virtual BrowserOutcome<OpenedTab> openTab(const browser_command::NewTab& command) = 0;
  // In the tab strip's order as far as the browser tells it.
  virtual BrowserOutcome<std::vector<BrowserTab>> listTabs(const browser_command::ListTabs& command) = 0;
  virtual BrowserOutcome<std::optional<int64_t>> singleTab(const browser_command::SingleTab& command) = 0;
  virtual BrowserOutcome<PageTitle> titleAndUrl(const browser_command::TitleAndUrl& command) = 0;
  // "loading", "interactive" or "complete"; "loading" too while no document can be reached.
  virtual BrowserOutcome<std::string> readyState(const browser_command::ReadyState& command) = 0;
  // The completion value as text: strings as they are, numbers in decimal, booleans as true or
  // false, anything else (and a script that threw) as "".
  virtual BrowserOutcome<std::string> runPageScript(const browser_command::RunPageScript& command) = 0;
  virtual BrowserOutcome<Done> activateTab(const browser_command::ActivateTab& command) = 0;
  // The dialog that was closed.
  virtual BrowserOutcome<JavaScriptDialog> handleDialog(const browser_command::HandleDialog& command) = 0;
};

}  // namespace mirvane
