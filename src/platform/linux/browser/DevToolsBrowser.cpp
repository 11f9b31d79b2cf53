#include "platform/linux/browser/DevToolsBrowser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <set>
#include <string_view>

#include "platform/linux/apps/LinuxProcesses.h"

namespace mirvane::linux_backend {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kConnectTimeout{3000};
constexpr milliseconds kCallTimeout{10000};
// A page script that runs longer than this is given up.
constexpr milliseconds kJavaScriptTimeout{20000};
// How long a page script waits for a pending navigation to commit (and the new document's script
// context to appear) before the tab counts as showing no document it can reach.
constexpr milliseconds kReadinessWait{500};
// A script sent just before a navigation started may still be answered by the old document.
constexpr milliseconds kAnswerAfterNavigation{500};
// A ready-state probe is one short look: the caller polls.
constexpr milliseconds kReadyProbeTimeout{250};
// A document reports its script context once its page gets to it, which a loaded machine delays.
constexpr milliseconds kFirstContextWait{2000};
// Setting a URL returns once the navigation has started, or after this at most.
constexpr milliseconds kNavigationStartWait{1500};
constexpr milliseconds kNotActivePause{50};
// A navigation that a page click starts begins a task later: the click waits this long for it, so
// that the next read sees it pending.
constexpr milliseconds kClickNavigationWait{80};
// Once a navigation has started, how long the browser gets to give it up with a reason.
constexpr milliseconds kRefusalWait{300};
// How long the tabs of several windows get to say which one has the focus.
constexpr milliseconds kFocusProbeWait{300};
// Tab ids keep this many bits of the target id's hash: short to quote, and two live tabs
// practically never share one.
constexpr int kTabIdBits = 40;
constexpr char kLoading[] = "loading";
constexpr char kComplete[] = "complete";
// The longest readiness wait a caller may ask for.
constexpr milliseconds kLongestLoadWait{10000};
constexpr char kBlankPage[] = "about:blank";

// A browser call that stops short, on its way out of this backend: the call's edge (attempt)
// answers its failure as the call's outcome, as it does a DevToolsError.
struct BrowserCallFailed : std::exception {
  explicit BrowserCallFailed(BrowserFailure f) : failure(std::move(f)) {}
  const char* what() const noexcept override { return "the browser call failed"; }
  BrowserFailure failure;
};

[[noreturn]] void fail(BrowserFailure failure) { throw BrowserCallFailed(std::move(failure)); }
[[noreturn]] void fail(BrowserFailure::Kind kind, int64_t tabId = 0) { fail(BrowserFailure{kind, "", tabId}); }

// A JavaScript value as browser control hands it over as text: strings as they are, numbers
// in decimal, booleans as true or false, anything else (undefined, null, objects) as no text.
std::optional<std::string> asScriptText(const Json& remoteObject) {
  auto value = remoteObject.find("value");
  if (value == remoteObject.end()) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
  if (value->is_number_integer() || value->is_number_unsigned()) return value->dump();
  if (value->is_number_float()) {
    double d = value->get<double>();
    if (d == static_cast<double>(static_cast<int64_t>(d)) && std::abs(d) < 1e15)
      return std::to_string(static_cast<int64_t>(d));
    return value->dump();
  }
  return std::nullopt;
}

bool isMainFrame(const Json& params, const char* key, const std::string& targetId) {
  auto it = params.find(key);
  return it != params.end() && it->is_string() && it->get<std::string>() == targetId;
}

// The page's own title, as the history entry shown holds it: the target list escapes it for HTML
// and puts the URL in place of an empty one.
std::string titleFrom(const Json& history) {
  const int64_t index = history.value("currentIndex", int64_t{-1});
  auto entries = history.find("entries");
  if (entries == history.end() || !entries->is_array() || index < 0 || index >= static_cast<int64_t>(entries->size()))
    return "";
  const Json& entry = (*entries)[static_cast<size_t>(index)];
  std::string title = entry.is_object() ? entry.value("title", "") : "";
  // The answers put one tab on a line, fields apart by tabs.
  std::replace_if(title.begin(), title.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  return title;
}

// Where the tab comes in the listing: the browser's number for its first history entry, the same
// for every helper (roughly when the tab got its first page).
int64_t openedOrder(const Json& history) {
  auto entries = history.find("entries");
  if (entries == history.end() || !entries->is_array() || entries->empty() || !(*entries)[0].is_object())
    return std::numeric_limits<int64_t>::max();
  return (*entries)[0].value("id", std::numeric_limits<int64_t>::max());
}

}  // namespace

int64_t tabIdForTarget(std::string_view targetId) {
  // FNV-1a: stable across processes and builds, unlike std::hash.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : targetId) hash = (hash ^ c) * 1099511628211ull;
  return static_cast<int64_t>(hash & ((uint64_t{1} << kTabIdBits) - 1));
}

DevToolsBrowser::DevToolsBrowser() = default;
DevToolsBrowser::~DevToolsBrowser() = default;

template <typename T>
BrowserOutcome<T> DevToolsBrowser::attempt(const std::function<T()>& work) {
  // A connection kept from an earlier request may be stale (the browser restarted): one more try
  // on a fresh connection.
  for (int tries = 0;; ++tries) {
    try {
      if (!socket_ || !socket_->usable()) connect();
      // Events that came in since the last request bring the tabs' state up to date.
      socket_->pumpPending();
      return work();
    } catch (const BrowserCallFailed& stopped) {
      return stopped.failure;
    } catch (const DevToolsError& e) {
      switch (e.kind) {
        case DevToolsError::Kind::protocol:
          return BrowserFailure{BrowserFailure::Kind::refused, e.what()};
        case DevToolsError::Kind::timedOut:
          return BrowserFailure{BrowserFailure::Kind::timedOut, e.what()};
        case DevToolsError::Kind::unreachable:
        case DevToolsError::Kind::broken:
          socket_.reset();
          if (tries == 0) continue;
          return BrowserFailure{BrowserFailure::Kind::connectionLost, e.what()};
      }
    }
  }
}

void DevToolsBrowser::connect() {
  socket_.reset();
  EndpointSearch search = findDevToolsEndpoint(ownDisplay());
  if (search.reach == BrowserReach::notRunning) fail(BrowserFailure::Kind::notRunning);
  if (!search.endpoint) fail(BrowserFailure::Kind::notScriptable);
  const DevToolsEndpoint& found = *search.endpoint;
  if (!endpoint_ || endpoint_->pid != found.pid || endpoint_->port != found.port ||
      endpoint_->keeperSocket != found.keeperSocket) {
    windows_.clear();  // windows belong to one browser run
    frontWindow_.reset();
  }
  // Sessions belong to the connection.
  sessions_.clear();
  endpoint_ = found;
  auto onEvent = [this](const Json& event) { this->onEvent(event); };
  socket_ = found.keeperSocket.empty()
                ? std::make_unique<DevToolsSocket>(found.port, found.browserSocketPath, kConnectTimeout, onEvent)
                : std::make_unique<DevToolsSocket>(KeeperAddress{found.keeperSocket}, kConnectTimeout, onEvent);
}

void DevToolsBrowser::onEvent(const Json& event) {
  const std::string method = event.value("method", "");
  const Json params = event.value("params", Json::object());
  if (method == "Target.detachedFromTarget") {
    const std::string sessionId = params.value("sessionId", "");
    std::erase_if(sessions_, [&](const auto& entry) { return entry.second.sessionId == sessionId; });
    return;
  }
  auto sessionId = event.find("sessionId");
  if (sessionId == event.end() || !sessionId->is_string()) return;
  auto found = std::find_if(sessions_.begin(), sessions_.end(),
                            [&](const auto& entry) { return entry.second.sessionId == *sessionId; });
  if (found == sessions_.end()) return;
  const std::string& targetId = found->first;
  TabSession& tab = found->second;
  if (method == "Page.frameStartedNavigating" && isMainFrame(params, "frameId", targetId)) {
    ++tab.navigationsStarted;
    // "sameDocument", "historySameDocument": the document stays.
    if (params.value("navigationType", "").find("ameDocument") == std::string::npos) tab.navigating = true;
  } else if (method == "Page.frameNavigated" && params.contains("frame") &&
             isMainFrame(params["frame"], "id", targetId)) {
    tab.navigating = false;
  } else if (method == "Page.frameStoppedLoading" && isMainFrame(params, "frameId", targetId)) {
    tab.navigating = false;  // ended without a new document (a download, no content, stopped)
    ++tab.loadsSeen;
  } else if (method == "Page.loadEventFired") {
    ++tab.loadsSeen;
  } else if (method == "Runtime.executionContextCreated") {
    const Json context = params.value("context", Json::object());
    const Json aux = context.value("auxData", Json::object());
    if (aux.value("isDefault", false) && isMainFrame(aux, "frameId", targetId)) {
      tab.context = context.value("uniqueId", "");
      tab.contextNumber = context.value("id", int64_t{0});
      tab.crashed = false;
    }
  } else if (method == "Page.javascriptDialogOpening") {
    tab.dialog = JavaScriptDialog{params.value("type", ""), params.value("message", ""),
                                  params.value("defaultPrompt", "")};
  } else if (method == "Page.javascriptDialogClosed") {
    tab.dialog.reset();
  } else if (method == "Inspector.targetCrashed") {
    tab.crashed = true;
    tab.navigating = false;
    tab.context.reset();
    tab.dialog.reset();
  } else if (method == "Runtime.executionContextDestroyed") {
    if (params.value("executionContextId", int64_t{-1}) == tab.contextNumber) tab.context.reset();
  } else if (method == "Runtime.executionContextsCleared") {
    tab.context.reset();
  }
}

Json DevToolsBrowser::call(const std::string& method, const Json& params) {
  return socket_->call(method, params, std::nullopt, kCallTimeout);
}

std::vector<DevToolsBrowser::Tab> DevToolsBrowser::frontWindowTabs() {
  // The browser lists its targets oldest first.
  Json list = call("Target.getTargets", {{"filter", Json::array({{{"type", "page"}}})}});
  std::vector<std::pair<Tab, int64_t>> pages;
  const Json targets = list.value("targetInfos", Json::array());
  for (const auto& target : targets) {
    if (!target.is_object() || target.value("type", "") != "page") continue;
    std::string targetId = target.value("targetId", "");
    std::string url = target.value("url", "");
    if (targetId.empty() || url.rfind("devtools://", 0) == 0) continue;
    auto window = windows_.find(targetId);
    if (window == windows_.end()) {
      try {
        Json info = call("Browser.getWindowForTarget", {{"targetId", targetId}});
        window = windows_.emplace(targetId, info.value("windowId", int64_t{0})).first;
      } catch (const DevToolsError& e) {
        if (e.kind != DevToolsError::Kind::protocol) throw;
        continue;  // closed since the list was made
      }
    }
    pages.push_back({Tab{tabIdForTarget(targetId), targetId, url}, window->second});
  }
  std::vector<Tab> tabs;
  if (pages.empty()) return tabs;
  const int64_t front = frontWindowOf(pages);
  for (auto& [tab, window] : pages)
    if (window == front) tabs.push_back(std::move(tab));
  return tabs;
}

int64_t DevToolsBrowser::frontWindowOf(const std::vector<std::pair<Tab, int64_t>>& pages) {
  std::set<int64_t> windows;
  for (const auto& page : pages) windows.insert(page.second);
  if (windows.size() == 1) return *windows.begin();
  // DevTools tells no window's focus: the page that has it says so. Each window's shown tab is
  // asked at once; a page busy loading does not answer in the short wait and counts as not focused.
  using Clock = DevToolsSocket::Clock;
  std::vector<std::pair<int64_t, int64_t>> asked;  // command id, window
  for (const auto& [tab, window] : pages) {
    asked.push_back({socket_->send("Runtime.evaluate",
                                   {{"expression", "document.visibilityState == 'visible' && document.hasFocus()"},
                                    {"returnByValue", true}},
                                   sessionFor(tab.targetId).sessionId),
                     window});
  }
  const auto deadline = Clock::now() + kFocusProbeWait;
  std::optional<int64_t> focused;
  for (const auto& [id, window] : asked) {
    std::optional<Json> answer;
    try {
      answer = socket_->awaitAnswer(id, [deadline] { return deadline; });
    } catch (const DevToolsError& e) {
      if (e.kind != DevToolsError::Kind::protocol) throw;
    }
    if (!focused && answer && answer->contains("result") && (*answer)["result"].value("value", false))
      focused = window;
  }
  if (focused) frontWindow_ = focused;
  // Else the window the helper last worked in, or the one of the newest tab.
  if (frontWindow_ && windows.count(*frontWindow_)) return *frontWindow_;
  return pages.back().second;
}

void DevToolsBrowser::rememberFrontWindow(const std::string& targetId) {
  if (auto window = windows_.find(targetId); window != windows_.end()) {
    frontWindow_ = window->second;
    return;
  }
  try {
    Json info = call("Browser.getWindowForTarget", {{"targetId", targetId}});
    frontWindow_ = windows_.emplace(targetId, info.value("windowId", int64_t{0})).first->second;
  } catch (const DevToolsError& e) {
    if (e.kind != DevToolsError::Kind::protocol) throw;
  }
}

DevToolsBrowser::Tab DevToolsBrowser::tabOf(int64_t tabId) {
  for (auto& tab : frontWindowTabs())
    if (tab.id == tabId) return tab;
  fail(BrowserFailure::Kind::noSuchTab, tabId);
}

DevToolsBrowser::TabSession* DevToolsBrowser::knownSession(const std::string& targetId) {
  auto it = sessions_.find(targetId);
  return it == sessions_.end() ? nullptr : &it->second;
}

DevToolsBrowser::TabSession& DevToolsBrowser::sessionFor(const std::string& targetId, bool pageEvents) {
  TabSession* tab = knownSession(targetId);
  if (!tab) {
    Json attached = call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}});
    tab = &sessions_[targetId];
    tab->sessionId = attached.value("sessionId", "");
  }
  if (pageEvents && !tab->pageEventsOn) {
    // Not awaited: while a navigation is pending the page holds these back, and their events
    // (the current script context among them) arrive whenever the page takes them.
    socket_->post("Page.enable", Json::object(), tab->sessionId);
    socket_->post("Inspector.enable", Json::object(), tab->sessionId);
    tab->runtimeEnabling = socket_->send("Runtime.enable", Json::object(), tab->sessionId);
    tab->pageEventsOn = true;
  }
  return *tab;
}

void DevToolsBrowser::requireRunnable(const Tab& tab) {
  const TabSession* state = knownSession(tab.targetId);
  if (!state) return;
  if (state->crashed) fail(BrowserFailure{BrowserFailure::Kind::crashed, "", tab.id, std::nullopt});
  if (state->dialog) fail(BrowserFailure{BrowserFailure::Kind::dialogOpen, "", tab.id, state->dialog});
}

Json DevToolsBrowser::callInTab(const std::string& targetId, const std::string& method, const Json& params) {
  try {
    return socket_->call(method, params, sessionFor(targetId).sessionId, kCallTimeout);
  } catch (const DevToolsError& e) {
    if (e.kind != DevToolsError::Kind::protocol || !sessions_.count(targetId)) throw;
    // The session may have gone with a renderer that was replaced (a crash): attach anew, once.
    sessions_.erase(targetId);
    return socket_->call(method, params, sessionFor(targetId).sessionId, kCallTimeout);
  }
}

// A tab just opened answers page commands "Not attached to an active page" until its first
// document is in place.
static bool notActiveYet(const DevToolsError& e) {
  return e.kind == DevToolsError::Kind::protocol && std::string_view(e.what()).find("active page") != std::string_view::npos;
}

Json DevToolsBrowser::history(const Tab& tab) {
  const auto deadline = DevToolsSocket::Clock::now() + kNavigationStartWait;
  while (true) {
    try {
      return callInTab(tab.targetId, "Page.getNavigationHistory", {});
    } catch (const DevToolsError& e) {
      if (!notActiveYet(e) || DevToolsSocket::Clock::now() >= deadline) throw;
    }
    const auto pause = DevToolsSocket::Clock::now() + kNotActivePause;
    socket_->pumpUntil([] { return false; }, [pause] { return pause; });
  }
}

Navigation DevToolsBrowser::navigateTab(const Tab& tab, const std::string& url) {
  using Clock = DevToolsSocket::Clock;
  sessionFor(tab.targetId, true);
  socket_->pumpPending();
  // The navigation's answer comes when the new document commits, which a slow server delays at
  // will: the command is done once the navigation has started and the browser has had a moment
  // to give it up (a refused connection answers at once, with its reason).
  const auto deadline = Clock::now() + kNavigationStartWait;
  std::optional<Json> answer;
  bool started = false;
  while (true) {
    // Attached anew should the pending events have ended the session.
    const TabSession& session = sessionFor(tab.targetId, true);
    const int64_t before = session.navigationsStarted;
    const int64_t id = socket_->send("Page.navigate", {{"url", url}}, session.sessionId);
    std::optional<Clock::time_point> startedAt;
    try {
      answer = socket_->awaitAnswer(id, [&] {
        TabSession* state = knownSession(tab.targetId);
        if (!state || state->navigationsStarted <= before) return deadline;
        if (!startedAt) startedAt = Clock::now();
        return std::min(deadline, *startedAt + kRefusalWait);
      });
      TabSession* state = knownSession(tab.targetId);
      started = state && state->navigationsStarted > before;
      break;
    } catch (const DevToolsError& e) {
      if (!notActiveYet(e) || Clock::now() >= deadline) throw;
    }
    const auto pause = Clock::now() + kNotActivePause;
    socket_->pumpUntil([] { return false; }, [pause] { return pause; });
  }
  Navigation navigation{started, url, std::nullopt};
  if (answer && answer->contains("errorText") && (*answer)["errorText"].is_string())
    navigation.errorText = (*answer)["errorText"].get<std::string>();
  Json info = call("Target.getTargetInfo", {{"targetId", tab.targetId}});
  std::string landed = info.contains("targetInfo") ? info["targetInfo"].value("url", "") : "";
  if (!landed.empty()) navigation.url = landed;
  return navigation;
}

std::string DevToolsBrowser::evaluate(const Tab& tab, const std::string& javaScript, bool readinessProbe,
                                         bool userGesture) {
  bool turnedAway = false;
  auto answer = evaluateOnce(tab, javaScript, readinessProbe, userGesture, turnedAway);
  // A read that a document just replacing the shown one turned away reads the new one. A click is
  // not carried over to a page it was not meant for.
  if (!answer && turnedAway && !readinessProbe && !userGesture)
    answer = evaluateOnce(tab, javaScript, readinessProbe, userGesture, turnedAway);
  return answer.value_or(readinessProbe ? kLoading : "");
}

std::optional<std::string> DevToolsBrowser::evaluateOnce(const Tab& tab, const std::string& javaScript,
                                                            bool readinessProbe, bool userGesture, bool& turnedAway) {
  using Clock = DevToolsSocket::Clock;
  turnedAway = false;
  const std::string sessionId = sessionFor(tab.targetId, true).sessionId;
  auto reachable = [&] {
    TabSession* state = knownSession(tab.targetId);
    return state && !state->navigating && state->context;
  };
  auto blocked = [&] {
    TabSession* state = knownSession(tab.targetId);
    return state && (state->dialog || state->crashed);
  };
  requireRunnable(tab);
  // A pending navigation holds scripts back for as long as the server takes: a page read waits
  // for it only a moment, a probe not at all (its caller polls). A document that is there but has
  // not reported its script context yet (just committed, or the tab just attached) gets longer.
  const auto start = Clock::now();
  socket_->pumpUntil([&] { return reachable() || blocked(); }, [&] {
    TabSession* state = knownSession(tab.targetId);
    if (!state) return start;
    if (state->navigating) return start + (readinessProbe ? milliseconds(0) : kReadinessWait);
    return start + (readinessProbe ? kReadyProbeTimeout : kFirstContextWait);
  });
  requireRunnable(tab);
  if (!reachable()) return std::nullopt;
  const std::string context = *knownSession(tab.targetId)->context;
  const int64_t navigationsBefore = knownSession(tab.targetId)->navigationsStarted;

  // Bound to the document shown now: held back by a navigation and delivered after it commits,
  // the script finds its context gone and does not run in the next document.
  const int64_t id = socket_->send("Runtime.evaluate",
                                   {{"expression", javaScript},
                                    {"returnByValue", true},
                                    {"userGesture", userGesture},
                                    {"uniqueContextId", context}},
                                   sessionId);
  const auto deadline = Clock::now() + (readinessProbe ? kReadyProbeTimeout : kJavaScriptTimeout);
  std::optional<Clock::time_point> navigationSeen;
  std::optional<Json> evaluated;
  try {
    evaluated = socket_->awaitAnswer(id, [&] {
      // A dialog the script opened holds its answer until a person closes it.
      if (blocked()) return Clock::time_point::min();
      TabSession* state = knownSession(tab.targetId);
      if (!state || state->navigating || state->context != context) {
        if (!navigationSeen) navigationSeen = Clock::now();
        return std::min(deadline, *navigationSeen + kAnswerAfterNavigation);
      }
      return deadline;
    });
  } catch (const DevToolsError& e) {
    // The document went away between the look and the script: nothing ran.
    TabSession* state = knownSession(tab.targetId);
    if (e.kind == DevToolsError::Kind::protocol && (!state || state->context != context)) {
      turnedAway = true;
      return std::nullopt;
    }
    throw;
  }
  if (!evaluated) {
    if (TabSession* state = knownSession(tab.targetId); state && state->dialog)
      fail(BrowserFailure{BrowserFailure::Kind::dialogOpened, "", tab.id, state->dialog});
    requireRunnable(tab);
    turnedAway = navigationSeen.has_value();  // held back by the navigation: it will not run
    if (readinessProbe || turnedAway) return std::nullopt;
    throw DevToolsError(DevToolsError::Kind::timedOut, "the page script did not finish in time");
  }
  if (userGesture) {
    socket_->pumpUntil(
        [&] {
          TabSession* state = knownSession(tab.targetId);
          return !state || state->navigationsStarted > navigationsBefore;
        },
        [until = Clock::now() + kClickNavigationWait] { return until; });
  }
  // A script that threw answers nothing, as Chrome's scripting does.
  if (evaluated->contains("exceptionDetails") || !evaluated->contains("result")) return "";
  return asScriptText((*evaluated)["result"]).value_or("");
}

BrowserOutcome<Navigation> DevToolsBrowser::navigate(const browser_command::SetUrl& command) {
  return attempt<Navigation>([&] { return navigateTab(tabOf(command.tabId), command.url); });
}

BrowserOutcome<Done> DevToolsBrowser::probeTab(const browser_command::ProbeTab& command) {
  return attempt<Done>([&] {
    tabOf(command.tabId);
    return Done{};
  });
}

BrowserOutcome<OpenedTab> DevToolsBrowser::openTab(const browser_command::NewTab& command) {
  return attempt<OpenedTab>([&] {
    // Opened blank, then sent to the URL as any navigation, so that the tab's events show the
    // navigation pending from its start and page scripts wait for the page, not the blank one.
    Json created = call("Target.createTarget", {{"url", kBlankPage}});
    const Tab tab{tabIdForTarget(created.value("targetId", "")), created.value("targetId", ""), kBlankPage};
    rememberFrontWindow(tab.targetId);
    if (command.url == kBlankPage) return OpenedTab{tab.id, Navigation{true, kBlankPage, std::nullopt}};
    return OpenedTab{tab.id, navigateTab(tab, command.url)};
  });
}

BrowserOutcome<std::vector<BrowserTab>> DevToolsBrowser::listTabs(const browser_command::ListTabs&) {
  return attempt<std::vector<BrowserTab>>([&] {
    std::vector<std::pair<int64_t, BrowserTab>> ordered;
    for (const auto& tab : frontWindowTabs()) {
      Json entries;
      try {
        entries = history(tab);
      } catch (const DevToolsError& e) {
        if (e.kind != DevToolsError::Kind::protocol) throw;
        entries = Json::object();  // listed without its title rather than left out
      }
      ordered.push_back({openedOrder(entries), BrowserTab{tab.id, titleFrom(entries), tab.url}});
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<BrowserTab> tabs;
    for (auto& [order, tab] : ordered) tabs.push_back(std::move(tab));
    return tabs;
  });
}

BrowserOutcome<std::optional<int64_t>> DevToolsBrowser::singleTab(const browser_command::SingleTab&) {
  return attempt<std::optional<int64_t>>([&] {
    auto tabs = frontWindowTabs();
    return tabs.size() == 1 ? std::optional<int64_t>(tabs[0].id) : std::nullopt;
  });
}

BrowserOutcome<PageTitle> DevToolsBrowser::titleAndUrl(const browser_command::TitleAndUrl& command) {
  return attempt<PageTitle>([&] {
    const Tab tab = tabOf(command.tabId);
    return PageTitle{titleFrom(history(tab)), tab.url};
  });
}

BrowserOutcome<std::string> DevToolsBrowser::readyState(const browser_command::ReadyState& command) {
  return attempt<std::string>([&] {
    const auto wait = milliseconds(std::clamp<int64_t>(command.waitMillis, 0, kLongestLoadWait.count()));
    return awaitLoaded(tabOf(command.tabId), wait);
  });
}

std::string DevToolsBrowser::awaitLoaded(const Tab& tab, milliseconds wait) {
  using Clock = DevToolsSocket::Clock;
  const auto deadline = Clock::now() + wait;
  while (true) {
    // Counted before the look, so that a load reported while the page answers is not missed.
    const int64_t loadsBefore = sessionFor(tab.targetId, true).loadsSeen;
    std::string state = evaluate(tab, "document.readyState", true, false);
    if (state == kComplete || Clock::now() >= deadline) return state;
    // The browser says when the document has loaded, or stopped loading without one: then the
    // page is asked again, at once rather than at the next turn of a poll.
    socket_->pumpUntil(
        [&] {
          TabSession* session = knownSession(tab.targetId);
          return !session || session->loadsSeen > loadsBefore || session->dialog || session->crashed;
        },
        [deadline] { return deadline; });
  }
}

BrowserOutcome<Done> DevToolsBrowser::activateTab(const browser_command::ActivateTab& command) {
  return attempt<Done>([&] {
    const Tab tab = tabOf(command.tabId);
    call("Target.activateTarget", {{"targetId", tab.targetId}});
    rememberFrontWindow(tab.targetId);
    return Done{};
  });
}

BrowserOutcome<JavaScriptDialog> DevToolsBrowser::handleDialog(const browser_command::HandleDialog& command) {
  return attempt<JavaScriptDialog>([&] {
    const Tab tab = tabOf(command.tabId);
    sessionFor(tab.targetId, true);
    socket_->pumpPending();
    TabSession* state = knownSession(tab.targetId);
    // A dialog opened before this connection attached is not known by its words, but can be closed.
    JavaScriptDialog dialog = state && state->dialog ? *state->dialog : JavaScriptDialog{};
    Json params{{"accept", command.accept}};
    if (command.promptText) params["promptText"] = *command.promptText;
    try {
      callInTab(tab.targetId, "Page.handleJavaScriptDialog", params);
    } catch (const DevToolsError& e) {
      if (e.kind != DevToolsError::Kind::protocol) throw;
      fail(BrowserFailure{BrowserFailure::Kind::noDialog, e.what(), tab.id, std::nullopt});
    }
    if (TabSession* after = knownSession(tab.targetId)) after->dialog.reset();
    return dialog;
  });
}

BrowserOutcome<std::string> DevToolsBrowser::runPageScript(const browser_command::RunPageScript& command) {
  return attempt<std::string>(
      [&] { return evaluate(tabOf(command.tabId), command.javaScript, false, command.userGesture); });
}

}  // namespace mirvane::linux_backend
