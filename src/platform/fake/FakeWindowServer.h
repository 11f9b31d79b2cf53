#pragma once
// A window stack a test sets directly, front to back.
#include "platform/WindowServer.h"

namespace mirvane::fake {

class FakeWindowServer final : public WindowServer {
 public:
  std::vector<WindowInfo> onScreenWindows() override {
    ++listings;
    return windows;
  }

  std::vector<WindowInfo> windows;  // front first
  int listings = 0;                 // how often the list was read

  // A well-formed normal window; tests change members of the result for odd ones.
  static WindowInfo window(int64_t number, int64_t pid, std::string owner, std::string title, double x, double y,
                           double width, double height) {
    return WindowInfo{number, 0, pid, std::move(owner), std::move(title), WindowBounds{x, y, width, height}};
  }
};

}  // namespace mirvane::fake
