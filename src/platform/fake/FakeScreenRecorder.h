#pragma once
// A recorder that records nothing: it logs starts and stops so tests see the recording's life,
// and can be told to fail at the start, to end on its own, or to fail to complete its movie.
#include <memory>
#include <vector>

#include "platform/ScreenRecorder.h"

namespace mirvane::fake {

class FakeScreenRecorder final : public ScreenRecorder {
 public:
  struct Session {
    std::string path;
    bool running = true;
    int stops = 0;
    std::string failure;  // when set, stopping does not complete the movie, for this reason
  };

  std::unique_ptr<Recording> start(const std::string& path, std::string& error) override;

  std::string startError;  // when set, starting fails with this description
  std::vector<std::shared_ptr<Session>> sessions;  // every recorder started, in order
};

}  // namespace mirvane::fake
