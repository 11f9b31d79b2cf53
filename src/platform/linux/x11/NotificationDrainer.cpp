#include "platform/linux/x11/NotificationDrainer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace mirvane::linux_backend {
namespace {
// Without an eventfd to be woken by, the thread looks again this often.
constexpr int kFallbackWaitMs = 200;
}  // namespace

NotificationDrainer::NotificationDrainer(std::mutex& mutex, std::function<xcb_connection_t*()> connection,
                                         std::function<void()> drain)
    : mutex_(mutex),
      connection_(std::move(connection)),
      drain_(std::move(drain)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_([this] { run(); }) {}

NotificationDrainer::~NotificationDrainer() {
  stopping_ = true;
  wake();
  thread_.join();
  if (wake_ >= 0) close(wake_);
}

void NotificationDrainer::wake() {
  if (wake_ < 0) return;
  const uint64_t one = 1;
  const ssize_t written = write(wake_, &one, sizeof one);
  (void)written;  // a counter too full to add to has woken the thread already
}

void NotificationDrainer::run() {
  while (!stopping_) {
    pollfd waits[2] = {{wake_, POLLIN, 0}, {-1, POLLIN, 0}};
    {
      std::lock_guard lock(mutex_);
      xcb_connection_t* c = connection_();
      if (c && !xcb_connection_has_error(c)) waits[1].fd = xcb_get_file_descriptor(c);
    }
    if (poll(waits, 2, wake_ >= 0 ? -1 : kFallbackWaitMs) <= 0) continue;
    if (waits[0].revents & POLLIN) {
      uint64_t count;
      const ssize_t taken = read(wake_, &count, sizeof count);
      (void)taken;  // only the wake-up matters
    }
    if (!(waits[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    std::lock_guard lock(mutex_);
    // The connection may have been replaced meanwhile; draining the current one is right either way.
    drain_();
  }
}

}  // namespace mirvane::linux_backend
