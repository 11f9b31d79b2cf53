#pragma once
// The helper's connection to the X server, opened on first use so that the helper serves
// without a display. Xlib's default handlers end the process on any error; these do not.
#include <X11/Xlib.h>

#include <mutex>

namespace mirvane::linux_backend {

class X11Connection {
 public:
  X11Connection() = default;
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  // The display named by DISPLAY, or nullptr when there is none (or it went away).
  Display* display();
  Window root();

 private:
  std::once_flag opened_;
  Display* display_ = nullptr;
};

// Catches the X errors raised while it lives (after a sync) instead of letting them end the helper.
class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Syncs with the server and tells whether any request in the scope failed.
  bool failed();
  int errorCode() const { return errorCode_; }

 private:
  Display* display_;
  int errorCode_ = 0;
  X11ErrorTrap* outer_;
  friend int trapHandler(Display*, XErrorEvent*);
};

}  // namespace mirvane::linux_backend
