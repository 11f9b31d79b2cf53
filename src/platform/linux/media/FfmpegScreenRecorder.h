#pragma once
// Screen recording with ffmpeg. The recorder runs as a child with a pipe of the helper's as its
// standard input. On X it grabs the screen itself (x11grab) and completes the movie when it reads
// "q" there; on a desktop it cannot grab, the helper feeds it the frames on that pipe, and it
// completes the movie when the pipe closes. It then exits with a status that tells whether the
// file was completed (an interrupt makes it exit with 255 either way). It gets SIGINT when the
// helper dies, so a recorder never outlives it.
#include <functional>
#include <memory>

#include "platform/ScreenRecorder.h"
#include "platform/linux/x11/X11Connection.h"

namespace mirvane::linux_backend {

// Frames of the whole desktop that the helper hands to the recorder, raw RGBA of one size, at the
// movie's rate.
class FrameFeed {
 public:
  virtual ~FrameFeed() = default;
  int width() const { return width_; }
  int height() const { return height_; }
  // Begins writing frames to `input` (the recorder's standard input), which the feed closes when
  // it ends: when end() is called, or when the desktop can no longer be copied.
  virtual void begin(int input, int framesPerSecond) = 0;
  // Stops writing and closes the input, so that the recorder completes the movie.
  virtual void end() = 0;

 protected:
  int width_ = 0, height_ = 0;
};

// Opens a feed of the desktop; nothing (and `error` set) when it cannot be copied.
using FrameFeedSource = std::function<std::unique_ptr<FrameFeed>(std::string& error)>;

class FfmpegScreenRecorder final : public ScreenRecorder {
 public:
  // Records the X display, grabbed by ffmpeg.
  explicit FfmpegScreenRecorder(X11Connection& x11) : x11_(&x11) {}
  // Records the frames of the feeds `feeds` opens.
  explicit FfmpegScreenRecorder(FrameFeedSource feeds) : feeds_(std::move(feeds)) {}

  std::unique_ptr<Recording> start(const std::string& path, std::string& error) override;

 private:
  X11Connection* x11_ = nullptr;
  FrameFeedSource feeds_;
};

}  // namespace mirvane::linux_backend
