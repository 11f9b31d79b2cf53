#include "platform/linux/media/FfmpegScreenRecorder.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/common/ChildProcess.h"

namespace mirvane::linux_backend {
namespace {

constexpr int kFramesPerSecond = 25;
// Finalising the index of a long movie takes a moment; a recorder that ignores the interrupt
// longer than this is killed, so that a stop never hangs the helper.
constexpr std::chrono::seconds kFinishTimeout{30};

std::string lowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

class FfmpegRecording final : public Recording {
 public:
  explicit FfmpegRecording(RunningChild child) : child_(std::move(child)) {}
  ~FfmpegRecording() override { stop(); }

  void stop() override {
    if (!child_.running()) return;
    child_.signal(SIGINT);
    if (!child_.wait(kFinishTimeout)) {
      child_.signal(SIGKILL);
      child_.wait(std::chrono::seconds(5));
    }
  }
  bool running() override { return child_.running(); }

 private:
  RunningChild child_;
};

}  // namespace

std::unique_ptr<Recording> FfmpegScreenRecorder::start(const std::string& path, std::string& error) {
  Display* display = x11_.requireDisplay();
  if (!onPath("ffmpeg")) {
    error = "ffmpeg was not found on PATH (install the ffmpeg package).";
    return nullptr;
  }
  const Screen* screen = DefaultScreenOfDisplay(display);
  // x264 wants even sizes in 4:2:0.
  const int width = WidthOfScreen(screen) & ~1, height = HeightOfScreen(screen) & ~1;
  std::vector<std::string> argv = {
      "setpriv", "--pdeathsig", "INT", "--",
      "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
      "-f", "x11grab", "-framerate", std::to_string(kFramesPerSecond),
      "-video_size", std::to_string(width) + "x" + std::to_string(height),
      "-i", std::string(DisplayString(display)) + "+0,0"};
  // The usual movie containers get H.264 that any player opens, encoded cheaply enough to keep
  // up on a small machine; other extensions get ffmpeg's own choice for that format.
  const std::string ext = lowerExtension(path);
  if (ext == ".mov" || ext == ".mp4" || ext == ".m4v" || ext == ".mkv")
    argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  // Named through the file protocol, so that no path is ever read as an option or another protocol.
  argv.push_back("file:" + path);
  auto child = RunningChild::start(argv);
  if (!child) {
    error = "The recorder could not be started.";
    return nullptr;
  }
  return std::make_unique<FfmpegRecording>(std::move(*child));
}

}  // namespace mirvane::linux_backend
