#pragma once
// Screen recording with ffmpeg's x11grab input. The recorder runs as a child with a pipe of the
// helper's as its standard input, and completes the movie when it reads "q" there: it then exits
// with a status that tells whether the file was completed (an interrupt makes it exit with 255
// either way). It gets SIGINT when the helper dies, so a recorder never outlives it.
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
