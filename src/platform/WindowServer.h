#pragma once
// The window server's list of windows, entry by entry as it reports them.
//
// Space: window bounds are in points, origin at the top-left corner of the primary display,
// y growing downwards (the shared space of all results).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane {

// Each member is absent when the window server did not report it (or reported a malformed value).
struct WindowBounds {
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> width;
  std::optional<double> height;
};

struct WindowInfo {
  std::optional<int64_t> number;          // the window number, stable while the window lives
  std::optional<int64_t> layer;           // 0 for normal application windows
  std::optional<int64_t> ownerPid;        // process that owns the window
  std::optional<std::string> ownerName;   // that process's application name
  std::optional<std::string> name;        // the window's title
  std::optional<WindowBounds> bounds;     // outer frame, top-left space
};

class WindowServer {
 public:
  virtual ~WindowServer() = default;
  // The windows currently on screen, desktop elements excluded, front to back.
  virtual std::vector<WindowInfo> onScreenWindows() = 0;
};

}  // namespace mirvane
