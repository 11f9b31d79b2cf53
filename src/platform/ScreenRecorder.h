#pragma once
// Recording the screen to a movie file with a recorder that runs on its own until interrupted.
#include <memory>
#include <string>

namespace mirvane {

// One recording in progress. Destroying it stops the recorder the same way as stop(), so that
// no recorder outlives its owner and every movie is completed.
class Recording {
 public:
  virtual ~Recording() = default;
  // Interrupts the recorder and waits until it has completed its file and exited.
  virtual void stop() = 0;
  // Whether the recorder is still running (it may have ended on its own).
  virtual bool running() = 0;
};

class ScreenRecorder {
 public:
  virtual ~ScreenRecorder() = default;
  // Starts recording the whole desktop into `path`, in the format its extension names, and
  // returns at once. Nothing when the recorder could not be started; `error` then holds the
  // platform's description of the failure.
  virtual std::unique_ptr<Recording> start(const std::string& path, std::string& error) = 0;
};

}  // namespace mirvane
