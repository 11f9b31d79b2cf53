#pragma once
// Requests to sway over its IPC socket (SWAYSOCK): the compositor's own tree of outputs,
// workspaces and windows, which the Wayland protocols do not publish (boxes, stacking, pids).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Json.h"

namespace mirvane::linux_backend {

class SwayIpc {
 public:
  static constexpr uint32_t kRunCommand = 0;
  static constexpr uint32_t kSubscribe = 2;
  static constexpr uint32_t kGetTree = 4;

  // Whether a sway socket is named in the environment.
  static bool available();
  // Sends one message and reads its answer; nothing when sway cannot be reached or answers
  // something unreadable.
  static std::optional<Json> request(uint32_t type, std::string_view payload = {});
};

// sway's window and workspace events (focus, moves, new and closed windows, the scratchpad), on a
// subscription of its own, so that a caller waiting for a window state looks again the moment
// sway tells of a change rather than on a period.
class SwayWindowEvents {
 public:
  SwayWindowEvents() = default;
  ~SwayWindowEvents();
  SwayWindowEvents(const SwayWindowEvents&) = delete;
  SwayWindowEvents& operator=(const SwayWindowEvents&) = delete;

  // How many events have come so far (subscribing on first use); nothing when sway cannot be
  // reached.
  std::optional<uint64_t> mark();
  // Waits until an event comes after `mark`, at most `wait`; true when one did.
  bool awaitAfter(uint64_t mark, std::chrono::microseconds wait);

 private:
  bool subscribed();
  // Reads what sway has sent, waiting at most `waitMs` for the first bytes; false when the
  // subscription is lost.
  bool take(int waitMs);
  void drop();

  int fd_ = -1;
  bool answered_ = false;  // the subscription's own answer came (it precedes the events)
  uint64_t events_ = 0;
  std::string pending_;    // bytes of a message not yet whole
};

}  // namespace mirvane::linux_backend
