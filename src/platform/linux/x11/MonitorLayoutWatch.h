#pragma once
// Whether the monitor layout may have changed since it was last read, told without a system call
// (asked before every pointer event): RandR notifies a connection of the watch's own of every
// screen, CRTC and output change, and a thread takes the notices in as they come. A change is
// seen once that thread has run, within moments of the change. RandR notifies nothing when a
// client edits its monitor list directly (RRSetMonitor), so a reading also counts as old after
// kMaxAge.
#include <xcb/xcb.h>

#include <chrono>
#include <mutex>
#include <optional>

#include "platform/linux/x11/NotificationDrainer.h"

namespace mirvane::linux_backend {

class MonitorLayoutWatch {
 public:
  MonitorLayoutWatch();
  ~MonitorLayoutWatch();
  MonitorLayoutWatch(const MonitorLayoutWatch&) = delete;
  MonitorLayoutWatch& operator=(const MonitorLayoutWatch&) = delete;

  // True when the layout must be read again (nothing read yet, a change notified, no watch
  // connection, or the last reading too old); the caller then reads it and calls read().
  bool stale();
  // The layout was read just now.
  void read();

 private:
  static constexpr std::chrono::milliseconds kMaxAge{1000};
  // Opens the watch connection and asks for the notifications; false when there is no display.
  bool watching();
  // Takes in the notices that have arrived. mutex_ held.
  void drain();

  std::mutex mutex_;
  xcb_connection_t* connection_ = nullptr;
  bool haveReading_ = false;
  bool changed_ = false;  // a notice came since the last reading
  std::chrono::steady_clock::time_point readAt_;
  // Stopped first when the watch goes, before the connection it waits on.
  std::optional<NotificationDrainer> drainer_;
};

}  // namespace mirvane::linux_backend
