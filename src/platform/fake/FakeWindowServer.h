#pragma once
// A window stack a test sets directly, front to back. Requests about a window take effect at once
// unless the test makes the windows refuse them.
#include <algorithm>
#include <map>
#include <set>

#include "platform/WindowServer.h"

namespace mirvane::fake {

class FakeWindowServer final : public WindowServer {
 public:
  std::vector<WindowInfo> onScreenWindows() override {
    ++listings;
    std::vector<WindowInfo> shown;
    for (const auto& w : windows)
      if (!w.number || !minimized.count(*w.number)) shown.push_back(w);
    return shown;
  }

  std::optional<WindowPlacement> placement(int64_t number) override {
    WindowInfo* w = find(number);
    if (!w) return std::nullopt;
    return WindowPlacement{minimized.count(number) > 0, normalBounds.count(number) > 0, w->bounds};
  }

  bool requestClose(int64_t number) override {
    return ask(number, "close", [&](WindowInfo&) {
      minimized.erase(number);
      normalBounds.erase(number);
      std::erase_if(windows, [&](const WindowInfo& w) { return w.number == number; });
    });
  }
  bool requestFrame(int64_t number, const WindowBounds& frame) override {
    return ask(number, "frame", [&](WindowInfo& w) { w.bounds = frame; });
  }
  bool requestMinimize(int64_t number) override {
    return ask(number, "minimize", [&](WindowInfo&) { minimized.insert(number); });
  }
  bool requestMaximize(int64_t number) override {
    return ask(number, "maximize", [&](WindowInfo& w) {
      normalBounds.emplace(number, w.bounds.value_or(WindowBounds{}));
      w.bounds = workArea;
    });
  }
  bool requestRestore(int64_t number) override {
    return ask(number, "restore", [&](WindowInfo& w) {
      minimized.erase(number);
      if (auto normal = normalBounds.find(number); normal != normalBounds.end()) {
        w.bounds = normal->second;
        normalBounds.erase(normal);
      }
    });
  }

  std::vector<WindowInfo> windows;  // front first, minimised ones too
  int listings = 0;                 // how often the list was read
  std::set<int64_t> minimized;
  std::map<int64_t, WindowBounds> normalBounds;  // of the maximised windows, by number
  WindowBounds workArea{0.0, 0.0, 1920.0, 1050.0};  // where a maximised window goes
  bool refusesRequests = false;     // every window ignores what it is asked (a save prompt, a fixed size)
  std::vector<std::string> requests;  // "close 7", "frame 7", ... in order

  // A well-formed normal window; tests change members of the result for odd ones.
  static WindowInfo window(int64_t number, int64_t pid, std::string owner, std::string title, double x, double y,
                           double width, double height) {
    return WindowInfo{number, 0, pid, std::move(owner), std::move(title), WindowBounds{x, y, width, height}};
  }

 private:
  WindowInfo* find(int64_t number) {
    auto it = std::find_if(windows.begin(), windows.end(), [&](const WindowInfo& w) { return w.number == number; });
    return it == windows.end() ? nullptr : &*it;
  }
  template <class Effect>
  bool ask(int64_t number, const char* what, Effect effect) {
    WindowInfo* w = find(number);
    if (!w) return false;
    requests.push_back(std::string(what) + " " + std::to_string(number));
    if (!refusesRequests) effect(*w);
    return true;
  }
};

}  // namespace mirvane::fake
