#include "services/WindowService.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "rpc/HelperError.h"
#include "base/Text.h"

namespace mirvane {
namespace {

// Messages and constants of the window service, in one place.
constexpr char kWindowNotFound[] = "Window not found";
constexpr char kBrowserWindowNotFound[] = "Browser window not found";
constexpr int64_t kPointsPerInch = 72;
constexpr double kScaleSnap = 0.15;          // a pixel ratio this close to an integer is that integer
constexpr int64_t kFrontWaitMs = 500;        // how long focus waits for the owner to come forward
constexpr int64_t kFrontSettleMs = 100;      // the last look at the front may wait this long
constexpr int64_t kBrowserActivationWaitMs = 250;
constexpr int64_t kUsableWidth = 400;        // smaller windows are popups, not browser windows
constexpr int64_t kUsableHeight = 300;
constexpr const char* kChromiumFamily[] = {"Google Chrome", "Chrome", "Chromium"};
constexpr char kChromeBundleId[] = "com.google.Chrome";

// Window server values are doubles; anything beyond what a coordinate can be is clamped so that
// the box arithmetic cannot overflow.
constexpr double kCoordinateLimit = 9007199254740992.0;  // 2^53

int64_t truncateCoordinate(std::optional<double> value) {
  if (!value || std::isnan(*value)) return 0;
  return static_cast<int64_t>(std::clamp(std::trunc(*value), -kCoordinateLimit, kCoordinateLimit));
}

int64_t roundCoordinate(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int64_t>(std::clamp(std::round(value), -kCoordinateLimit, kCoordinateLimit));
}

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

bool isUsable(const WindowRecord& w) {
  return w.windowRect.width >= kUsableWidth && w.windowRect.height >= kUsableHeight;
}

int64_t area(const WindowRecord& w) {
  int64_t product;
  if (__builtin_mul_overflow(w.windowRect.width, w.windowRect.height, &product))
    return std::numeric_limits<int64_t>::max();
  return product;
}

bool matchesAny(const std::string& name, const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return text::containsCaseInsensitive(name, n); });
}

bool isChromiumFamily(const std::string& name) {
  return std::any_of(std::begin(kChromiumFamily), std::end(kChromiumFamily),
                     [&](const char* n) { return text::containsCaseInsensitive(name, n); });
}

}  // namespace

Json DisplayRecord::toJson() const {
  return Json{{"index", index},
              {"deviceName", deviceName},
              {"isPrimary", isPrimary},
              {"scale", scale},
              {"pixelWidth", pixelWidth},
              {"pixelHeight", pixelHeight},
              {"bounds", bounds.toJson()},
              {"workingArea", workingArea.toJson()}};
}

Json WindowRecord::toJson() const {
  Json box = windowRect.toJson();
  return Json{{"handle", handle},
              {"pid", pid},
              {"processName", processName},
              {"title", title},
              {"className", ""},
              {"parentHandle", 0},
              {"isVisible", true},
              {"isMinimized", false},
              {"isMaximized", false},
              {"isFullscreenLike", false},
              {"isForeground", isForeground},
              {"dpi", dpi},
              {"windowRect", box},
              {"clientRect", box},
              {"bounds", box}};
}

Json FocusResult::toJson() const {
  return Json{{"attempted", true}, {"verified", verified}, {"window", window.toJson()}};
}

WindowService::WindowService(Platform platform) : platform_(platform) {}

Box WindowService::rectTopLeft(const Rect& rect, double firstScreenHeight) {
  return Box{roundCoordinate(rect.x), roundCoordinate(firstScreenHeight - rect.maxY()), roundCoordinate(rect.width),
             roundCoordinate(rect.height)};
}

double WindowService::backingScale(double reportedFactor, int64_t pixelWidth, double pointWidth) {
  double ratio = (pointWidth > 1 && pixelWidth >= 1) ? static_cast<double>(pixelWidth) / pointWidth : 0;
  double s = reportedFactor > ratio ? reportedFactor : ratio;
  if (!(s > 0)) return 1.0;
  double n = std::round(s);
  return std::fabs(s - n) < kScaleSnap ? n : s;
}

std::vector<DisplayRecord> WindowService::listDisplays() {
  if (!platform_.workspace.isAccessory()) platform_.workspace.becomeAccessory();
  std::vector<ScreenInfo> screens = platform_.screens.screens();
  // The conversion height is the first screen's in the system's order, before sorting.
  double firstHeight = screens.empty() ? 0 : screens.front().frame.height;
  std::stable_sort(screens.begin(), screens.end(), [](const ScreenInfo& a, const ScreenInfo& b) {
    if (a.frame.x != b.frame.x) return a.frame.x < b.frame.x;
    return a.frame.maxY() > b.frame.maxY();
  });
  std::vector<DisplayRecord> records;
  for (const auto& screen : screens) {
    PixelSize pixels = screen.displayNumber ? platform_.screens.displayPixelSize(*screen.displayNumber) : PixelSize{};
    DisplayRecord r;
    r.index = static_cast<int64_t>(records.size());
    r.deviceName = screen.localizedName;
    r.isPrimary = screen.isMain;
    r.scale = backingScale(screen.backingScaleFactor, pixels.width, screen.frame.width);
    r.pixelWidth = pixels.width;
    r.pixelHeight = pixels.height;
    r.bounds = rectTopLeft(screen.frame, firstHeight);
    r.workingArea = rectTopLeft(screen.visibleFrame, firstHeight);
    records.push_back(std::move(r));
  }
  return records;
}

int64_t WindowService::frontmostPid() {
  auto front = platform_.workspace.frontmostApplication();
  return front ? front->pid : 0;
}

std::vector<WindowRecord> WindowService::listWindows() {
  std::vector<WindowInfo> entries = platform_.windowServer.onScreenWindows();
  int64_t front = frontmostPid();
  int64_t dpi = kPointsPerInch;
  for (const auto& screen : platform_.screens.screens()) {
    if (screen.isMain) {
      dpi = static_cast<int64_t>(kPointsPerInch * screen.backingScaleFactor);
      break;
    }
  }
  std::vector<WindowRecord> records;
  records.reserve(entries.size());
  for (auto& entry : entries) {
    if (entry.layer != 0 || !entry.number) continue;
    WindowRecord r;
    r.handle = *entry.number;
    r.pid = entry.ownerPid.value_or(0);
    r.processName = std::move(entry.ownerName).value_or("");
    r.title = std::move(entry.name).value_or("");
    r.isForeground = r.pid == front;
    r.dpi = dpi;
    WindowBounds b = entry.bounds.value_or(WindowBounds{});
    r.windowRect = Box{truncateCoordinate(b.x), truncateCoordinate(b.y), truncateCoordinate(b.width),
                       truncateCoordinate(b.height)};
    records.push_back(std::move(r));
  }
  return records;
}

WindowRecord WindowService::getWindow(std::optional<int64_t> pid, const std::optional<std::string>& title,
                                      std::optional<int64_t> handle) {
  std::vector<WindowRecord> windows = listWindows();
  auto first = [&](auto&& pred) -> const WindowRecord* {
    auto it = std::find_if(windows.begin(), windows.end(), pred);
    return it == windows.end() ? nullptr : &*it;
  };
  const WindowRecord* found = nullptr;
  if (handle) found = first([&](const WindowRecord& w) { return w.handle == *handle; });
  if (!found && pid) found = first([&](const WindowRecord& w) { return w.pid == *pid; });
  if (!found && title && !title->empty()) {
    found = first([&](const WindowRecord& w) { return text::containsCaseInsensitive(w.title, *title); });
    if (!found)
      found = first([&](const WindowRecord& w) { return text::containsCaseInsensitive(w.processName, *title); });
  }
  if (!found) throw HelperError::notFound(kWindowNotFound);
  return *found;
}

Json WindowService::clientToScreen(int64_t handle, int64_t clientX, int64_t clientY) {
  WindowRecord window = getWindow(std::nullopt, std::nullopt, handle);
  return Json{{"screenX", saturatingAdd(clientX, window.windowRect.left)},
              {"screenY", saturatingAdd(clientY, window.windowRect.top)}};
}

bool WindowService::isFront(int64_t handle) { return platform_.workspace.frontmostWindow() == handle; }

bool WindowService::coveredFromAbove(int64_t handle) {
  // Windows on every layer count: one kept above is absent from the list but hides what it covers.
  std::vector<WindowInfo> entries = platform_.windowServer.onScreenWindows();
  auto box = [](const WindowInfo& w) {
    WindowBounds b = w.bounds.value_or(WindowBounds{});
    return Box{truncateCoordinate(b.x), truncateCoordinate(b.y), truncateCoordinate(b.width),
               truncateCoordinate(b.height)};
  };
  auto target = std::find_if(entries.begin(), entries.end(), [&](const WindowInfo& w) { return w.number == handle; });
  if (target == entries.end()) return false;
  const Box t = box(*target);
  return std::any_of(entries.begin(), target, [&](const WindowInfo& w) {
    const Box a = box(w);
    return a.width > 0 && a.height > 0 && a.left < t.left + t.width && t.left < a.left + a.width &&
           a.top < t.top + t.height && t.top < a.top + a.height;
  });
}

template <class Holds>
bool WindowService::waitForWindows(int64_t ms, Holds&& holds) {
  // Looked at again whenever the window manager changes something, never on a period: the wait
  // ends the moment the state holds.
  const int64_t deadline = platform_.clock.nowMicros() + Clock::millisToMicros(ms);
  for (;;) {
    const uint64_t mark = platform_.workspace.windowChangeMark();
    if (holds()) return true;
    const int64_t left = deadline - platform_.clock.nowMicros();
    if (left <= 0) return false;
    platform_.workspace.awaitWindowChange(mark, left);
  }
}

bool WindowService::waitFront(int64_t handle, int64_t ms) {
  return waitForWindows(ms, [&] { return isFront(handle); });
}

FocusResult WindowService::focus(std::optional<int64_t> pid, const std::optional<std::string>& title,
                                 std::optional<int64_t> handle) {
  WindowRecord window = getWindow(pid, title, handle);
  int64_t p = window.pid;
  // Only the window asked for comes forward, by its own number: activating the owner's windows
  // would restore minimised siblings and hand the keyboard to whichever came last.
  auto bringForward = [&] { platform_.workspace.activateWindow(window.handle); };

  bringForward();
  if (!waitFront(window.handle, kFrontWaitMs)) {
    // A pid outside the 32-bit range cannot name a process: nothing to open.
    std::optional<RunningApplication> app;
    if (p > 0 && p <= std::numeric_limits<int32_t>::max())
      app = platform_.workspace.runningApplication(static_cast<int32_t>(p));
    std::string bundle = app ? app->bundleIdentifier.value_or("") : "";
    if (!bundle.empty()) {
      platform_.workspace.openApplication(bundle);
      bringForward();
      waitFront(window.handle, kFrontWaitMs);
    }
  }
  // Read afresh; a window manager may pass the activation through another window first. A window
  // that has the keyboard but lies under another is not in front.
  // A manager may restack a moment after it hands over the keyboard.
  bool verified = waitFront(window.handle, kFrontSettleMs) &&
                  waitForWindows(kFrontSettleMs, [&] { return !coveredFromAbove(window.handle); });
  return FocusResult{verified, std::move(window)};
}

WindowRecord WindowService::findBrowserWindow(const std::vector<std::string>& preferredTitles) {
  std::vector<WindowRecord> windows = listWindows();

  for (const auto& w : windows)
    if (w.isForeground && matchesAny(w.processName, preferredTitles) && isUsable(w)) return w;

  const WindowRecord* largest = nullptr;
  for (const auto& w : windows)
    if (isChromiumFamily(w.processName) && isUsable(w) && (!largest || area(w) > area(*largest))) largest = &w;
  if (largest) return *largest;

  for (const auto& name : preferredTitles)
    for (const auto& w : windows)
      if (isUsable(w) && text::containsCaseInsensitive(w.processName, name)) return w;

  std::optional<RunningApplication> browser;
  for (auto& app : platform_.workspace.runningApplications()) {
    if (app.bundleIdentifier == kChromeBundleId || matchesAny(app.localizedName.value_or(""), preferredTitles)) {
      browser = std::move(app);
      break;
    }
  }
  if (!browser) throw HelperError::notFound(kBrowserWindowNotFound);
  platform_.workspace.activate(browser->pid, ActivationOption::ignoringOtherApps);
  platform_.clock.sleepMillis(kBrowserActivationWaitMs);
  for (const auto& w : listWindows())
    if (w.pid == browser->pid && isUsable(w)) return w;
  throw HelperError::notFound(kBrowserWindowNotFound);
}

}  // namespace mirvane
