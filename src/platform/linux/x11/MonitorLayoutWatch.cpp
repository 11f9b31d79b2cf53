#include "platform/linux/x11/MonitorLayoutWatch.h"

#include <xcb/randr.h>

#include <cstdlib>

namespace mirvane::linux_backend {

MonitorLayoutWatch::MonitorLayoutWatch()
    : drainer_(std::in_place, mutex_, [this] { return connection_; }, [this] { drain(); }) {}

MonitorLayoutWatch::~MonitorLayoutWatch() {
  drainer_.reset();
  if (connection_) xcb_disconnect(connection_);
}

void MonitorLayoutWatch::drain() {
  if (!connection_) return;
  // Only notices arrive here; any of them means a change.
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    changed_ = true;
    free(event);
  }
}

bool MonitorLayoutWatch::watching() {
  if (connection_ && !xcb_connection_has_error(connection_)) return true;
  // A server that went away: the next one is watched on a new connection.
  if (connection_) xcb_disconnect(connection_);
  connection_ = xcb_connect(nullptr, nullptr);
  const xcb_query_extension_reply_t* randr =
      xcb_connection_has_error(connection_) ? nullptr : xcb_get_extension_data(connection_, &xcb_randr_id);
  const xcb_setup_t* setup = randr && randr->present ? xcb_get_setup(connection_) : nullptr;
  xcb_screen_iterator_t screens = setup ? xcb_setup_roots_iterator(setup) : xcb_screen_iterator_t{};
  if (!setup || !screens.rem) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
    return false;
  }
  xcb_randr_select_input(connection_, screens.data->root,
                         XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                             XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
  // Selected before any reading is trusted: a change after this reply is notified.
  free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  haveReading_ = false;
  drainer_->connectionChanged();
  return true;
}

bool MonitorLayoutWatch::stale() {
  std::lock_guard lock(mutex_);
  if (!watching()) return true;
  // Notices already read from the connection and queued count too (no system call for those).
  while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
    changed_ = true;
    free(event);
  }
  const bool stale = !haveReading_ || changed_ || xcb_connection_has_error(connection_) ||
                     std::chrono::steady_clock::now() - readAt_ > kMaxAge;
  // The caller reads the layout now: a notice from here on is about a later change.
  if (stale) haveReading_ = changed_ = false;
  return stale;
}

void MonitorLayoutWatch::read() {
  std::lock_guard lock(mutex_);
  haveReading_ = connection_ != nullptr;
  readAt_ = std::chrono::steady_clock::now();
}

}  // namespace mirvane::linux_backend
