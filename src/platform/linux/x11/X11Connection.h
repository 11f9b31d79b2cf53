#pragma once
// The helper's connection to the X server, opened on first use so that the helper serves
// without a display. Xlib's default handlers end the process on any error, and on a server that
// goes away; these do not: a lost connection is noticed, the request that used it is told, and a
// later request connects again.
#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/DisplayLink.h"

namespace mirvane::linux_backend {

// Opens the display named by DISPLAY with the helper's error handlers: X errors never end the
// process, and when the server goes away `lost` is set instead of the process exiting.
// nullptr when there is no display.
Display* openDisplay(std::atomic<bool>& lost);

// True when the connection of `display` has failed (the server went away or broke the stream).
bool connectionFailed(Display* display, const std::atomic<bool>& lost);

class X11Connection final : public DisplayLink {
 public:
  X11Connection() = default;
  ~X11Connection() override;
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  // The display named by DISPLAY, or nullptr when there is none (or it went away and a new one
  // cannot be reached yet).
  Display* display();
  // As display(), but throws PlatformFault(noDisplay) instead of answering nullptr.
  Display* requireDisplay();
  Window root();
  // Counts the connections opened so far: what a facility learned of an earlier server (atoms,
  // key maps, shared memory) must be learned again when this changes.
  uint64_t generation();

  void beginRequest() override;
  bool lostDuringRequest() override;

 private:
  std::mutex mutex_;
  Display* display_ = nullptr;
  // Connections found broken after the current request took them. Its code may still hold one (a
  // facility keeps its Display* across calls that look again), so they are freed only when the
  // next request begins; Xlib answers calls on a broken connection without touching the server.
  std::vector<Display*> broken_;
  std::atomic<bool> lost_{false};
  uint64_t generation_ = 0;
  bool mayConnect_ = true;      // a connection may be tried: once per request after a failure
  bool used_ = false;           // the current request asked for the display
  bool lostInRequest_ = false;  // a connection the current request used was found broken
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
