#include "platform/fake/FakeScreenRecorder.h"

namespace mirvane::fake {
namespace {

class FakeRecording final : public Recording {
 public:
  explicit FakeRecording(std::shared_ptr<FakeScreenRecorder::Session> session) : session_(std::move(session)) {}
  ~FakeRecording() override {
    if (session_->running) stop();
  }
  void stop() override {
    ++session_->stops;
    session_->running = false;
  }
  bool running() override { return session_->running; }

 private:
  std::shared_ptr<FakeScreenRecorder::Session> session_;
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
