#pragma once
// Closing, moving, sizing, minimising, maximising and restoring one window. The window manager
// is only asked; each answer is read back from the window server afterwards, so "verified" says
// whether the window really got there, and the window's state as it then is comes with it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/Json.h"
#include "platform/Platform.h"
#include "services/WindowService.h"

namespace mirvane {

// Which window: by handle (a minimised one too), else pid, else title, as window.get looks.
struct WindowLookup {
  std::optional<int64_t> handle;
  std::optional<int64_t> pid;
  std::optional<std::string> title;
};

class WindowArranger {
 public:
  WindowArranger(Platform platform, WindowService& windows) : platform_(platform), windows_(windows) {}

  // "window.close": the application is asked to close it; verified once the window is gone.
  Json close(const WindowLookup& lookup);
  // "window.move": the frame's top-left corner to x, y; its size is kept.
  Json move(const WindowLookup& lookup, int64_t x, int64_t y);
  // "window.resize": the frame to width x height; its top-left corner is kept.
  Json resize(const WindowLookup& lookup, int64_t width, int64_t height);
  Json minimize(const WindowLookup& lookup);
  Json maximize(const WindowLookup& lookup);
  // Back on screen at its normal size from minimised or maximised.
  Json restore(const WindowLookup& lookup);

 private:
  using Reached = std::function<bool(const std::optional<WindowPlacement>&)>;
  // The handle of the window looked up; notFound "Window not found".
  int64_t target(const WindowLookup& lookup);
  // The window's placement now; notFound when it is gone.
  WindowPlacement current(int64_t handle);
  // Sends `ask` and polls the window server until `reached` holds or the time is up; the answer
  // tells the window's state then, with `whyNot` when it did not get there.
  Json settle(int64_t handle, const std::function<bool()>& ask, const Reached& reached, const std::string& whyNot);
  // Moves and sizes the frame to `frame`, keeping what `frame` leaves out.
  Json arrange(const WindowLookup& lookup, std::optional<int64_t> x, std::optional<int64_t> y,
               std::optional<int64_t> width, std::optional<int64_t> height);

  Platform platform_;
  WindowService& windows_;
};

}  // namespace mirvane
