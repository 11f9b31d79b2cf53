#pragma once
// The recorder's frames on a wlroots compositor, which no recorder can grab by itself: screen
// copies of the whole layout, taken on a connection and a thread of their own, written to the
// recorder's input at the movie's rate. A copy that takes longer than a frame is written again for
// the frames it spanned, so that the movie keeps the desktop's time.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/media/FfmpegScreenRecorder.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/wayland/WaylandScreenImages.h"

namespace mirvane::linux_backend {

class WaylandFrameFeed final : public FrameFeed {
 public:
  // A feed of the layout as it is now; nothing (and `error` set) when it cannot be copied.
  static std::unique_ptr<FrameFeed> open(std::string& error);
  ~WaylandFrameFeed() override;

  void begin(int input, int framesPerSecond) override;
  void end() override;

 private:
  WaylandFrameFeed();
  void run(int input, int framesPerSecond);
  // Writes one frame whole; false when the recorder stopped reading or the feed is ending.
  bool write(int input, const Image& frame);

  WaylandConnection wayland_;
  WaylandScreenImages images_;
  ScreenArea area_;
  Image first_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> ending_{false};
  std::thread thread_;
};

}  // namespace mirvane::linux_backend
