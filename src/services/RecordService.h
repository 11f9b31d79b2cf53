#pragma once
// Screen recording to a movie file: a recorder runs on its own between "record.start" and
// "record.stop" while other requests are served.
#include <memory>
#include <optional>
#include <string>

#include "platform/Platform.h"
#include "base/Json.h"

namespace mirvane {

class RecordService {
 public:
  explicit RecordService(Platform platform) : platform_(platform) {}
  RecordService(const RecordService&) = delete;
  RecordService& operator=(const RecordService&) = delete;

  // Starts recording to `outputPath` (or the default movie path); `fps` is accepted and unused.
  // A start while a recording runs is refused, so that the running one is neither lost nor cut.
  // Never raises.
  Json start(const std::optional<std::string>& outputPath, std::optional<int64_t> fps);
  // Interrupts the recorder, waits until it has completed its file, and answers with its path. Never raises.
  Json stop();

 private:
  std::string defaultMoviePath();

  Platform platform_;
  std::optional<std::string> outputPath_;
  std::unique_ptr<Recording> recording_;
};

}  // namespace mirvane
