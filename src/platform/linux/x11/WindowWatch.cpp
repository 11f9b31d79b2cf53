#include "platform/linux/x11/WindowWatch.h"

#include <cstdlib>

namespace mirvane::linux_backend {

WindowWatch::WindowWatch() : drainer_(std::in_place, mutex_, [this] { return connection_; }, [this] { drain(); }) {}

WindowWatch::~WindowWatch() {
  drainer_.reset();
  if (connection_) xcb_disconnect(connection_);
}

bool WindowWatch::connected() {
  if (connection_ && !xcb_connection_has_error(connection_)) return true;
  if (connection_) xcb_disconnect(connection_);
  connection_ = xcb_connect(nullptr, nullptr);
  followed_.clear();
  changed_.clear();
  lost_ = true;
  countChange();
  const xcb_setup_t* setup = xcb_connection_has_error(connection_) ? nullptr : xcb_get_setup(connection_);
  xcb_screen_iterator_t screens = setup ? xcb_setup_roots_iterator(setup) : xcb_screen_iterator_t{};
  if (!setup || !screens.rem) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
    return false;
  }
  // The root's properties (client lists, active window, work area) and its children (frames).
  const uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection_, screens.data->root, XCB_CW_EVENT_MASK, &rootMask);
  drainer_->connectionChanged();
  return true;
}

void WindowWatch::countChange() {
  ++count_;
  counted_.notify_all();
}

void WindowWatch::drain() {
  if (!connection_) return;
  bool any = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    any = true;
    switch (event->response_type & 0x7f) {
      case XCB_PROPERTY_NOTIFY:
        changed_.insert(reinterpret_cast<xcb_property_notify_event_t*>(event)->window);
        break;
      case XCB_REPARENT_NOTIFY:
        // A new frame (a manager that started or restarted): its frame is read anew.
        changed_.insert(reinterpret_cast<xcb_reparent_notify_event_t*>(event)->window);
        break;
      case XCB_DESTROY_NOTIFY: {
        xcb_window_t gone = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
        changed_.insert(gone);
        followed_.erase(gone);
        break;
      }
      case 0: {
        // A window that was gone before it could be followed: read it anew if it is listed again.
        xcb_window_t bad = reinterpret_cast<xcb_generic_error_t*>(event)->resource_id;
        changed_.insert(bad);
        followed_.erase(bad);
        break;
      }
      default:
        break;
    }
    std::free(event);
  }
  if (xcb_connection_has_error(connection_)) lost_ = any = true;
  if (any) countChange();
}

uint64_t WindowWatch::settledCount() {
  std::lock_guard lock(mutex_);
  if (!connected()) {
    countChange();  // nothing can be proved unchanged
    return count_;
  }
  // Events and replies on one connection come in order: with the reply here, every notification
  // of a change made before it is in too.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  drain();
  return count_;
}

bool WindowWatch::awaitChangeAfter(uint64_t count, std::chrono::microseconds timeout) {
  std::unique_lock lock(mutex_);
  // The thread that takes notifications in counts them and wakes this wait.
  return counted_.wait_for(lock, timeout, [&] { return count_ != count; });
}

WindowWatch::Changes WindowWatch::takeChanges() {
  std::lock_guard lock(mutex_);
  Changes changes;
  if (!connected()) {
    changes.all = true;
    return changes;
  }
  drain();
  changes.windows.swap(changed_);
  changes.all = lost_;
  lost_ = false;
  return changes;
}

void WindowWatch::follow(const std::vector<xcb_window_t>& windows) {
  std::lock_guard lock(mutex_);
  if (!connected()) return;
  bool asked = false;
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  for (xcb_window_t w : windows) {
    if (!followed_.insert(w).second) continue;
    xcb_change_window_attributes(connection_, w, XCB_CW_EVENT_MASK, &mask);
    asked = true;
  }
  if (asked) std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace mirvane::linux_backend
