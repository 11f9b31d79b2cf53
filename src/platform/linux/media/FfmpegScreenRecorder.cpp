#include "platform/linux/media/FfmpegScreenRecorder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "base/Cancellation.h"
#include "platform/common/ChildProcess.h"
#include "base/SafeFiles.h"

namespace mirvane::linux_backend {
namespace {

constexpr int kFramesPerSecond = 25;
// ffmpeg writes the movie's header once the first frame is grabbed and encoded, well within a
// second; a loaded machine gets ample room before the start counts as failed.
constexpr std::chrono::seconds kBeginTimeout{15};
constexpr std::chrono::milliseconds kBeginPoll{20};
// Finalising the index of a long movie takes a moment; a recorder that does not finish within
// this is interrupted, then killed, so that a stop never hangs the helper.
constexpr std::chrono::seconds kFinishTimeout{30};
constexpr std::chrono::seconds kInterruptTimeout{5};
// ffmpeg runs under a shell of its own, which waits for it. The shell dies with the helper
// (SIGKILL as its parent dies), and ffmpeg is then told once, by SIGINT as its own parent dies,
// to finish the movie. Told by the helper itself, ffmpeg would get one SIGINT for every thread
// of the helper that it is handed to as they end, and a second SIGINT makes it drop the movie's
// index. The shell ignores SIGINT, so that one sent to the group reaches ffmpeg alone; it does
// not exec ffmpeg, or ffmpeg would be the helper's child again.
constexpr char kRecorderShell[] = "trap '' INT; setpriv --pdeathsig INT -- \"$@\"; exit $?";
// The tail of the recorder's error output that a reason quotes.
constexpr size_t kReasonBytes = 400;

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

// The last lines ffmpeg wrote to its error output (kept in memory, never a file of its own).
std::string lastWords(const FileHandle& log) {
  struct stat st;
  if (fstat(log.get(), &st) != 0 || st.st_size <= 0) return {};
  const off_t from = std::max<off_t>(0, st.st_size - static_cast<off_t>(kReasonBytes));
  std::string text(static_cast<size_t>(st.st_size - from), '\0');
  const ssize_t n = pread(log.get(), text.data(), text.size(), from);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

std::string describeExit(std::optional<int> status) {
  if (!status) return "it did not exit";
  if (*status > 128) return "it was ended by signal " + std::to_string(*status - 128);
  return "it exited with status " + std::to_string(*status);
}

std::string withWords(std::string reason, const FileHandle& log) {
  const std::string words = lastWords(log);
  return words.empty() ? reason : reason + ": " + words;
}

bool hasBytes(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

class FfmpegRecording final : public Recording {
 public:
  FfmpegRecording(RunningChild child, FileHandle keys, FileHandle log, std::unique_ptr<FrameFeed> feed = nullptr)
      : child_(std::move(child)), keys_(std::move(keys)), log_(std::move(log)), feed_(std::move(feed)) {}
  ~FfmpegRecording() override { stop(); }

  RecordingEnd stop() override {
    if (end_) return *end_;
    // The frames' end is the movie's: ffmpeg completes it once its input closes.
    if (feed_) feed_->end();
    if (!child_.running()) {
      end_ = RecordingEnd{false, withWords("the recorder had ended before record_stop: " +
                                               describeExit(child_.wait(std::chrono::milliseconds(0))),
                                           log_)};
      return *end_;
    }
    // "q" on its input makes ffmpeg write the movie's index and exit with its true status.
    const ssize_t sent = feed_ ? 1 : write(keys_.get(), "q", 1);
    keys_ = FileHandle();
    std::optional<int> status = sent == 1 ? child_.wait(kFinishTimeout) : std::nullopt;
    if (!status) {
      child_.signal(SIGINT);
      status = child_.wait(kInterruptTimeout);
    }
    if (!status) {
      child_.signal(SIGKILL);
      child_.wait(kInterruptTimeout);
      end_ = RecordingEnd{false, "the recorder did not finish the movie in time and was killed"};
    } else if (*status != 0) {
      end_ = RecordingEnd{false, withWords("the recorder failed to finish the movie: " + describeExit(status), log_)};
    } else {
      end_ = RecordingEnd{true, {}};
    }
    return *end_;
  }
  bool running() override { return !end_ && child_.running(); }

 private:
  RunningChild child_;
  FileHandle keys_;  // the recorder's standard input
  FileHandle log_;   // the recorder's error output
  std::unique_ptr<FrameFeed> feed_;  // what writes the frames on its input, when ffmpeg does not grab them
  std::optional<RecordingEnd> end_;
};

}  // namespace

std::unique_ptr<Recording> FfmpegScreenRecorder::start(const std::string& path, std::string& error) {
  Display* display = feeds_ ? nullptr : x11_->requireDisplay();
  if (!onPath("ffmpeg")) {
    error = "ffmpeg was not found on PATH (install the ffmpeg package).";
    return nullptr;
  }
  std::unique_ptr<FrameFeed> feed = feeds_ ? feeds_(error) : nullptr;
  if (feeds_ && !feed) return nullptr;
  const Screen* screen = display ? DefaultScreenOfDisplay(display) : nullptr;
  // x264 wants even sizes in 4:2:0.
  const int width = (feed ? feed->width() : WidthOfScreen(screen)) & ~1;
  const int height = (feed ? feed->height() : HeightOfScreen(screen)) & ~1;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // The file exists already (made safely by the caller of this facility), so ffmpeg is told to
  // replace it rather than ask on a terminal it does not have.
  std::vector<std::string> argv = {
      "setpriv", "--pdeathsig", "KILL", "--", "sh", "-c", kRecorderShell, "sh",
      "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-framerate", std::to_string(kFramesPerSecond)};
  if (feed) {
    argv.insert(argv.end(), {"-f", "rawvideo", "-pixel_format", "rgba", "-video_size",
                             std::to_string(feed->width()) + "x" + std::to_string(feed->height()), "-i", "pipe:0",
                             "-vf", "crop=" + std::to_string(width) + ":" + std::to_string(height) + ":0:0"});
  } else {
    argv.insert(argv.end(), {"-f", "x11grab", "-video_size", size, "-i", std::string(DisplayString(display)) + "+0,0"});
  }
  // The usual movie containers get H.264 that any player opens, encoded cheaply enough to keep
  // up on a small machine; other extensions get ffmpeg's own choice for that format.
  const std::string ext = lowerExtension(path);
  if (ext == ".mov" || ext == ".mp4" || ext == ".m4v" || ext == ".mkv")
    argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  // Named through the file protocol, so that no path is ever read as an option or another protocol.
  argv.push_back("file:" + path);

  int keys[2];
  FileHandle log(memfd_create("ffmpeg-errors", MFD_CLOEXEC));
  if (!log || pipe2(keys, O_CLOEXEC) != 0) {
    error = "The recorder could not be started.";
    return nullptr;
  }
  FileHandle keysRead(keys[0]), keysWrite(keys[1]);
  SpawnOptions options;
  options.standardInput = keysRead.get();
  options.standardError = log.get();
  options.newProcessGroup = true;
  auto child = RunningChild::start(argv, options);
  keysRead = FileHandle();
  if (!child) {
    error = "The recorder could not be started.";
    return nullptr;
  }
  if (feed) feed->begin(keysWrite.release(), kFramesPerSecond);
  // Started is said only of a recorder that runs and has written the movie's header.
  const auto deadline = std::chrono::steady_clock::now() + kBeginTimeout;
  while (!hasBytes(path)) {
    if (!child->running()) {
      error = withWords("ffmpeg ended before it began recording: " + describeExit(child->wait(kBeginPoll)), log);
      return nullptr;
    }
    try {
      checkpoint();
    } catch (const WorkCancelled&) {
      // Told as a start that failed, so that the service takes back the movie's file it made.
      FfmpegRecording(std::move(*child), std::move(keysWrite), FileHandle(), std::move(feed)).stop();
      error = "the recording was cancelled before it began";
      return nullptr;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      FfmpegRecording(std::move(*child), std::move(keysWrite), FileHandle(), std::move(feed)).stop();
      error = "ffmpeg did not begin writing the movie within " + std::to_string(kBeginTimeout.count()) + " s";
      return nullptr;
    }
    std::this_thread::sleep_for(kBeginPoll);
  }
  return std::make_unique<FfmpegRecording>(std::move(*child), std::move(keysWrite), std::move(log), std::move(feed));
}

}  // namespace mirvane::linux_backend
