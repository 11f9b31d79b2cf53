#include "platform/linux/wayland/WaylandSelectionSource.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/wayland/WaylandTextTypes.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace mirvane::linux_backend {
namespace {

// How long one reader that stops reading may hold the source.
constexpr int kStalledReaderMs = 3000;

}  // namespace

WaylandSelectionSource::~WaylandSelectionSource() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    thread_.join();
  }
  if (wake_ >= 0) close(wake_);
  if (display_) wl_display_disconnect(display_);
}

bool WaylandSelectionSource::offer() {
  display_ = wl_display_connect(nullptr);
  wake_ = eventfd(0, EFD_CLOEXEC);
  if (!display_ || wake_ < 0) return false;
  wl_registry* registry = wl_display_get_registry(display_);
  const wl_registry_listener listener = {
      [](void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t) {
        auto& s = *static_cast<WaylandSelectionSource*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !s.seat_)
          s.seat_ = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
        if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
          s.manager_ = static_cast<zwlr_data_control_manager_v1*>(
              wl_registry_bind(r, name, &zwlr_data_control_manager_v1_interface, 1));
      },
      [](void*, wl_registry*, uint32_t) {},
  };
  wl_registry_add_listener(registry, &listener, this);
  if (wl_display_roundtrip(display_) < 0 || !seat_ || !manager_) return false;
  static const zwlr_data_control_source_v1_listener kSource = {
      [](void* data, zwlr_data_control_source_v1*, const char*, int32_t fd) {
        static_cast<WaylandSelectionSource*>(data)->send(fd);
      },
      [](void* data, zwlr_data_control_source_v1*) { static_cast<WaylandSelectionSource*>(data)->cancelled_ = true; },
  };
  zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(manager_);
  zwlr_data_control_source_v1_add_listener(source, &kSource, this);
  for (const char* type : kTextTypes) zwlr_data_control_source_v1_offer(source, type);
  zwlr_data_control_device_v1* device = zwlr_data_control_manager_v1_get_data_device(manager_, seat_);
  zwlr_data_control_device_v1_set_selection(device, source);
  return wl_display_roundtrip(display_) >= 0 && !cancelled_;
}

void WaylandSelectionSource::send(int fd) {
  // A reader that stops reading must not hold the source: the pipe is written without blocking
  // for long, and given up on when it stays full.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  size_t done = 0;
  while (done < text_.size()) {
    ssize_t n = write(fd, text_.data() + done, text_.size() - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    pollfd p{fd, POLLOUT, 0};
    if (n < 0 && errno == EAGAIN && poll(&p, 1, kStalledReaderMs) > 0) continue;
    break;
  }
  close(fd);
}

void WaylandSelectionSource::serve() {
  while (!cancelled_) {
    while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    wl_display_flush(display_);
    pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) {
      wl_display_cancel_read(display_);
      return;
    }
    if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) return;
  }
}

void WaylandSelectionSource::serveInBackground() {
  thread_ = std::thread([this] { serve(); });
}

}  // namespace mirvane::linux_backend
