#include "platform/fake/FakeScreenRecorder.h"

#include <optional>

namespace mirvane::fake {
namespace {

class FakeRecording final : public Recording {
 public:
  explicit FakeRecording(std::shared_ptr<FakeScreenRecorder::Session> session) : session_(std::move(session)) {}
  ~FakeRecording() override {
    if (session_->running) stop();
  }
  RecordingEnd stop() override {
    if (!end_) {
      ++session_->stops;
      const bool endedBefore = !session_->running;
      session_->running = false;
      if (endedBefore) session_->failure = "the recorder had ended before record_stop";
      end_ = RecordingEnd{session_->failure.empty(), session_->failure};
    }
    return *end_;
  }
  bool running() override { return session_->running; }

 private:
  std::shared_ptr<FakeScreenRecorder::Session> session_;
  std::optional<RecordingEnd> end_;
};

}  // namespace

std::unique_ptr<Recording> FakeScreenRecorder::start(const std::string& path, std::string& error) {
  if (!startError.empty()) {
    error = startError;
    return nullptr;
  }
  sessions.push_back(std::make_shared<Session>(Session{path}));
  return std::make_unique<FakeRecording>(sessions.back());
}

}  // namespace mirvane::fake
