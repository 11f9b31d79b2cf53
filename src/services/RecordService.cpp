#include "services/RecordService.h"

#include "base/Text.h"
#include "services/CaptureFolder.h"

namespace mirvane {
namespace {

constexpr char kCannotStart[] = "Unable to start screencapture video: ";
constexpr char kAlreadyRecording[] = "a recording to {path} is already running. Call record_stop first, then start again.";

}  // namespace

std::string RecordService::defaultMoviePath() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(platform_.clock.wallNow().time_since_epoch()).count();
  return captureFolder() + "/record_" + std::to_string(seconds) + ".mov";
}

Json RecordService::start(const std::optional<std::string>& outputPath, std::optional<int64_t>) {
  // The answer names the movie in Normalization Form C, so the movie is written under that name.
  const std::string path = outputPath ? text::nfc(*outputPath) : defaultMoviePath();
  auto refused = [&](const std::string& reason) {
    return Json{{"started", false}, {"outputPath", path}, {"message", kCannotStart + reason}};
  };
  if (recording_ && recording_->running()) {
    std::string reason = kAlreadyRecording;
    reason.replace(reason.find("{path}"), 6, outputPath_.value_or(""));
    return refused(reason);
  }
  createParentDirectory(path);
  std::string error;
  auto recording = platform_.screenRecorder.start(path, error);
  if (!recording) return refused(error);
  recording_ = std::move(recording);  // a recorder that had ended on its own is let go here
  outputPath_ = path;
  return Json{{"started", true}, {"outputPath", path}};
}

Json RecordService::stop() {
  if (recording_) recording_->stop();
  recording_.reset();
  Json path = outputPath_ ? Json(*outputPath_) : Json(nullptr);
  outputPath_.reset();
  return Json{{"stopped", true}, {"outputPath", std::move(path)}};
}

}  // namespace mirvane
