#pragma once
// A thread that takes in a watch connection's notifications as they arrive: it sleeps in poll
// until the connection has something to read (or it is woken), then runs the owner's drain with
// the owner's lock held. Notifications never pile up in the X server while nobody asks, and an
// owner that asks whether anything changed reads what the thread took in, without a system call.
#include <xcb/xcb.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace mirvane::linux_backend {

class NotificationDrainer {
 public:
  // `connection` gives the owner's current connection (or null) and `drain` takes in what has
  // arrived on it; both run on the thread with `mutex` held.
  NotificationDrainer(std::mutex& mutex, std::function<xcb_connection_t*()> connection, std::function<void()> drain);
  ~NotificationDrainer();
  NotificationDrainer(const NotificationDrainer&) = delete;
  NotificationDrainer& operator=(const NotificationDrainer&) = delete;

  // The owner has a new connection: the thread waits on it from now on.
  void connectionChanged() { wake(); }

 private:
  void run();
  void wake();

  std::mutex& mutex_;
  std::function<xcb_connection_t*()> connection_;
  std::function<void()> drain_;
  std::atomic<bool> stopping_{false};
  int wake_ = -1;  // an eventfd
  std::thread thread_;
};

}  // namespace mirvane::linux_backend
