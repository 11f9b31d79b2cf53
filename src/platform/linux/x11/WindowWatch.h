#pragma once
// Which managed windows changed since their properties were last read, told without a round
// trip: a connection of the watch's own follows each window's property changes, its
// reparenting and its destruction, and the watch only looks at what has arrived. Window listings keep what they read
// of a window (title, class, type, state, frame extents, owner) until the watch reports it.
//
// The same connection follows the root (its properties and every change of its children: frames
// created, moved, restacked, mapped) and each followed window's own moves and mapping, and counts
// every notification it takes in. A count unchanged since a listing was read, asked after a round
// trip of the watch's own, proves that nothing a listing shows has changed since: the listing is
// answered again without reading it.
//
// Busy applications change properties all the time (user times, titles): a thread takes their
// notifications in as they come, so that they never pile up in the X server while nobody lists
// windows; what it keeps is one entry per changed window.
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <mutex>
#include <set>
#include <vector>

#include "platform/linux/x11/NotificationDrainer.h"

namespace mirvane::linux_backend {

class WindowWatch {
 public:
  WindowWatch();
  ~WindowWatch();
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  struct Changes {
    bool all = false;                // nothing is known to be unchanged (no watch, or it was lost)
    std::set<xcb_window_t> windows;  // changed or gone since they were followed
  };
  // What changed since the last call. Asked after a round trip on the reading connection, it
  // includes every change the server made before that round trip.
  Changes takeChanges();
  // The count of notifications after a round trip to the server: every change the server made
  // before this call is counted in it. A lost or new connection counts as a change.
  uint64_t settledCount();
  // Waits until the count differs from `count` (a notification came) or `timeout` passes; true
  // when something came.
  bool awaitChangeAfter(uint64_t count, std::chrono::microseconds timeout);
  // Follows `windows` from now on (those not followed yet); returns once the server follows
  // them, so that a reading made after this call misses no later change.
  void follow(const std::vector<xcb_window_t>& windows);

 private:
  bool connected();
  // Takes in the notifications that have arrived. mutex_ held.
  void drain();

  std::mutex mutex_;
  xcb_connection_t* connection_ = nullptr;
  // Counts every notification and every lost connection. mutex_ held.
  void countChange();

  bool lost_ = true;  // the first reading, or a connection that went away, trusts nothing kept
  std::set<xcb_window_t> followed_;
  std::set<xcb_window_t> changed_;
  uint64_t count_ = 0;
  std::condition_variable counted_;
  // Stopped first when the watch goes, before the connection it waits on.
  std::optional<NotificationDrainer> drainer_;
};

}  // namespace mirvane::linux_backend
