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

  // Starts recording to `outputPath` (or a fresh file in the capture folder); `fps` is accepted
  // and unused. Answers started only once the recorder runs and writes the movie. A start while a
  // recording runs is refused, so that the running one is neither lost nor cut. Raises only for
  // an outputPath that is no regular file's path.
  Json start(const std::optional<std::string>& outputPath, std::optional<int64_t> fps);
  // Asks the recorder to complete its file, waits until it has, and answers with its path;
  // stopped false with the recorder's reason when the movie was not completed (the recorder had
  // ended on its own, failed, or did not finish). Never raises.
  Json stop();

 private:

  Platform platform_;
  std::optional<std::string> outputPath_;
  std::unique_ptr<Recording> recording_;
};

}  // namespace mirvane
