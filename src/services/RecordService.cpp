#include "services/RecordService.h"

#include <filesystem>

#include "base/Text.h"
#include "base/SafeFiles.h"
#include "services/CaptureFolder.h"

namespace mirvane {
namespace {

constexpr char kCannotStart[] = "Unable to start screencapture video: ";
constexpr char kCannotFinish[] = "Unable to complete screencapture video: ";
constexpr char kAlreadyRecording[] = "a recording to {path} is already running. Call record_stop first, then start again.";
constexpr char kNoPrivateFile[] = "no private file could be created in the capture folder";

}  // namespace

Json RecordService::start(const std::optional<std::string>& outputPath, std::optional<int64_t>) {
  if (outputPath) requireUsableOutputPath(*outputPath);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(platform_.clock.wallNow().time_since_epoch()).count();
  const std::string stem = "record_" + std::to_string(seconds);
  // The answer names the movie in Normalization Form C, so the movie is written under that name.
  std::string path = outputPath ? text::nfc(*outputPath) : privateFolder().value_or("") + "/" + stem + ".mov";
  auto refused = [&](const std::string& reason) {
    return Json{{"started", false}, {"outputPath", path}, {"message", kCannotStart + reason}};
  };
  if (recording_ && recording_->running()) {
    std::string reason = kAlreadyRecording;
    reason.replace(reason.find("{path}"), 6, outputPath_.value_or(""));
    return refused(reason);
  }
  // The movie's file is made here, safely, before the recorder is told to replace it: a fresh
  // private one for the default path, the caller's regular file otherwise. One made for a
  // recording that then never started goes again.
  bool made = !outputPath;
  if (outputPath) {
    std::error_code ec;
    made = !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    createParentDirectory(path);
    if (std::string problem = prepareOutputFile(path); !problem.empty()) return refused(problem);
  } else {
    auto fresh = newCaptureFile(stem, ".mov");
    if (!fresh) return refused(kNoPrivateFile);
    path = *fresh;
  }
  std::string error;
  auto recording = platform_.screenRecorder.start(path, error);
  if (!recording) {
    std::error_code ec;
    if (made) std::filesystem::remove(path, ec);
    return refused(error);
  }
  recording_ = std::move(recording);  // a recorder that had ended on its own is let go here
  outputPath_ = path;
  return Json{{"started", true}, {"outputPath", path}};
}

Json RecordService::stop() {
  Json path = outputPath_ ? Json(*outputPath_) : Json(nullptr);
  const RecordingEnd end = recording_ ? recording_->stop() : RecordingEnd{true, {}};
  recording_.reset();
  outputPath_.reset();
  if (!end.complete) return Json{{"stopped", false}, {"outputPath", std::move(path)}, {"message", kCannotFinish + end.reason}};
  return Json{{"stopped", true}, {"outputPath", std::move(path)}};
}

}  // namespace mirvane
