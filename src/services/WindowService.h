#pragma once
// Displays, windows, window focus and the browser's window: the desktop's geometry as callers see
// it. Every call asks the system afresh; nothing is kept between calls.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "base/Json.h"
#include "services/Box.h"

namespace mirvane {

struct DisplayRecord {
  int64_t index = 0;
  std::string deviceName;
  bool isPrimary = false;
  double scale = 1.0;  // pixels per point
  int64_t pixelWidth = 0;
  int64_t pixelHeight = 0;
  Box bounds;
  Box workingArea;

  Json toJson() const;
};

// A normal on-screen window. The record's client rectangle and bounds are its window rectangle.
struct WindowRecord {
  int64_t handle = 0;  // the window server's window number
  int64_t pid = 0;     // owner process; 0 when unknown
  std::string processName;
  std::string title;
  bool isForeground = false;  // owned by the frontmost application
  int64_t dpi = 72;
  Box windowRect;

  Json toJson() const;  // the fifteen-key window record
};

struct FocusResult {
  bool verified = false;  // the window itself is frontmost at the end
  WindowRecord window;    // as looked up, before focusing

  Json toJson() const;
};

class WindowService {
 public:
  explicit WindowService(Platform platform);

  // "display.list": sorted left to right, then top to bottom.
  std::vector<DisplayRecord> listDisplays();
  // "window.list": normal on-screen windows, front to back.
  std::vector<WindowRecord> listWindows();
  // "window.get": by handle, else pid, else title (then process name); notFound "Window not found".
  WindowRecord getWindow(std::optional<int64_t> pid, const std::optional<std::string>& title,
                         std::optional<int64_t> handle);
  // "window.clientToScreen": {"screenX", "screenY"}; client coordinates start at the window's corner.
  Json clientToScreen(int64_t handle, int64_t clientX, int64_t clientY);
  // "window.focus": activates that one window and verifies that it is the frontmost window and
  // that no window lies over it.
  FocusResult focus(std::optional<int64_t> pid, const std::optional<std::string>& title,
                    std::optional<int64_t> handle);
  // The window browser control drives; `preferredTitles` are application names in order of
  // preference. notFound "Browser window not found".
  WindowRecord findBrowserWindow(const std::vector<std::string>& preferredTitles);

  // A Cocoa-space rectangle (bottom-left origin) as a top-left box; `firstScreenHeight` is the
  // height of the first screen's frame, or of `rect` itself when there is no screen.
  static Box rectTopLeft(const Rect& rect, double firstScreenHeight);
  // Pixels per point from the reported factor and the measured pixel/point ratio.
  static double backingScale(double reportedFactor, int64_t pixelWidth, double pointWidth);

 private:
  int64_t frontmostPid();
  bool isFront(int64_t handle);
  // Whether any window stacked above `handle`, on any layer, overlaps its bounds.
  bool coveredFromAbove(int64_t handle);
  // Waits up to `ms` until `holds()` is true, looking again at each change of the windows.
  template <class Holds>
  bool waitForWindows(int64_t ms, Holds&& holds);
  // Waits up to `ms` until the window `handle` is the frontmost one.
  bool waitFront(int64_t handle, int64_t ms);

  Platform platform_;
};

}  // namespace mirvane
