#include "platform/linux/wayland/WaylandFrameFeed.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace mirvane::linux_backend {
namespace {

// How often a write the recorder does not take looks whether the feed is ending.
constexpr int kWriteWaitMs = 100;

}  // namespace

// No window is ever asked for: the feed copies the whole layout.
WaylandFrameFeed::WaylandFrameFeed() : images_(wayland_, [](int64_t, const ScreenArea&) { return false; }) {}

WaylandFrameFeed::~WaylandFrameFeed() { end(); }

std::unique_ptr<FrameFeed> WaylandFrameFeed::open(std::string& error) {
  std::unique_ptr<WaylandFrameFeed> feed(new WaylandFrameFeed());
  WaylandConnection* c = feed->wayland_.connected();
  if (!c || !c->screencopy()) {
    error = "the compositor offers no screen copies to record";
    return nullptr;
  }
  const Rect box = c->layoutBox();
  const Point origin = c->primaryOrigin();
  feed->area_ = ScreenArea{int64_t(box.x - origin.x), int64_t(box.y - origin.y), int64_t(box.width), int64_t(box.height)};
  // The first copy fixes the movie's size (the layout at the densest output's density).
  if (!feed->images_.grabArea(feed->area_, feed->first_)) {
    error = "the screen could not be copied";
    return nullptr;
  }
  feed->width_ = feed->first_.width;
  feed->height_ = feed->first_.height;
  return feed;
}

void WaylandFrameFeed::begin(int input, int framesPerSecond) {
  fcntl(input, F_SETFL, fcntl(input, F_GETFL) | O_NONBLOCK);
  thread_ = std::thread([this, input, framesPerSecond] { run(input, framesPerSecond); });
}

void WaylandFrameFeed::end() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool WaylandFrameFeed::write(int input, const Image& frame) {
  size_t done = 0;
  const size_t size = frame.pixels.size();
  while (done < size) {
    if (ending_) return false;
    const ssize_t n = ::write(input, frame.pixels.data() + done, size - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{input, POLLOUT, 0};
      poll(&p, 1, kWriteWaitMs);
    } else {
      return false;  // the recorder is gone
    }
  }
  return true;
}

void WaylandFrameFeed::run(int input, int framesPerSecond) {
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::microseconds(1'000'000 / framesPerSecond);
  const auto started = Clock::now();
  Image frame = std::move(first_), next;
  for (uint64_t written = 0;;) {
    // Every frame the time since the start holds is written, the latest copy for those it missed.
    const uint64_t due = uint64_t((Clock::now() - started) / period) + 1;
    for (; written < due; ++written)
      if (!write(input, frame)) {
        close(input);
        return;
      }
    {
      std::unique_lock lock(mutex_);
      if (wake_.wait_until(lock, started + period * written, [&] { return ending_.load(); })) break;
    }
    // A layout that changed size, or a compositor that went, ends the movie with what it has.
    if (!images_.grabArea(area_, next) || next.width != width_ || next.height != height_) break;
    std::swap(frame, next);
  }
  close(input);
}

}  // namespace mirvane::linux_backend
