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

// Where one window is and how it is shown, as the window server tells it now.
struct WindowPlacement {
  bool minimized = false;  // iconified: the window lives but is not on screen
  bool maximized = false;  // filling the work area both ways
  std::optional<WindowBounds> bounds;  // outer frame, top-left space
};

class WindowServer {
 public:
  virtual ~WindowServer() = default;
  // The windows currently on screen, desktop elements excluded, front to back.
  virtual std::vector<WindowInfo> onScreenWindows() = 0;

  // The window `number` as it is now, shown or minimised; nothing once it is gone.
  virtual std::optional<WindowPlacement> placement(int64_t number) = 0;

  // Requests to the window manager about one window. Each is only asked: the window manager or
  // the application may refuse or take its time (an editor asks whether to save before closing),
  // so a caller reads placement() afterwards to learn what happened. False when there is no such
  // window to ask about.
  // The application is asked to close the window, as its close button would.
  virtual bool requestClose(int64_t number) = 0;
  // The window's outer frame is moved and sized to `frame` (top-left space, decorations included).
  virtual bool requestFrame(int64_t number, const WindowBounds& frame) = 0;
  virtual bool requestMinimize(int64_t number) = 0;
  virtual bool requestMaximize(int64_t number) = 0;
  // Back from minimised or maximised to the window's normal size and place, on screen.
  virtual bool requestRestore(int64_t number) = 0;
};

}  // namespace mirvane
