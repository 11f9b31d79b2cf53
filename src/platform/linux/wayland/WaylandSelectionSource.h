#pragma once
// One text offered as the clipboard of a wlroots compositor through the data-control protocol,
// on a connection of its own, answering every application that asks for it until another owner
// takes the clipboard, the compositor goes, or it is stopped. The helper serves it from a thread
// while it waits for its next request; the clipboard keeper serves it after the helper ended.
#include <wayland-client.h>

#include <atomic>
#include <string>
#include <thread>

struct zwlr_data_control_manager_v1;

namespace mirvane::linux_backend {

class WaylandSelectionSource {
 public:
  explicit WaylandSelectionSource(std::string text) : text_(std::move(text)) {}
  ~WaylandSelectionSource();
  WaylandSelectionSource(const WaylandSelectionSource&) = delete;
  WaylandSelectionSource& operator=(const WaylandSelectionSource&) = delete;

  // Takes the clipboard with the text; false when there is no compositor or it does not let it.
  bool offer();
  // Answers requests for the text until another owner takes the clipboard, the compositor goes,
  // or the source is destroyed.
  void serve();
  // The same, on a thread of its own; the destructor stops it.
  void serveInBackground();

  // Whether the text is still the clipboard's (no other owner took it).
  bool offered() const { return !cancelled_; }
  const std::string& text() const { return text_; }

 private:
  void send(int fd);

  std::string text_;
  wl_display* display_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwlr_data_control_manager_v1* manager_ = nullptr;
  int wake_ = -1;
  std::atomic<bool> cancelled_{false};
  std::thread thread_;
};

}  // namespace mirvane::linux_backend
