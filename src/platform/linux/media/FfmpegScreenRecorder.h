#pragma once
// Screen recording with ffmpeg's x11grab input: the recorder runs as a child until SIGINT, on
// which ffmpeg writes the movie's index and exits. The child also gets SIGINT when the helper
// dies, so a recorder never outlives it and its file is completed either way.
#include "platform/ScreenRecorder.h"
#include "platform/linux/x11/X11Connection.h"

namespace mirvane::linux_backend {

class FfmpegScreenRecorder final : public ScreenRecorder {
 public:
  explicit FfmpegScreenRecorder(X11Connection& x11) : x11_(x11) {}

  std::unique_ptr<Recording> start(const std::string& path, std::string& error) override;

 private:
  X11Connection& x11_;
};

}  // namespace mirvane::linux_backend
