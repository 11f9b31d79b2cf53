#pragma once
// Recording the screen to a movie file with a recorder that runs on its own until asked to stop.
#include <memory>
#include <string>

namespace mirvane {

// How a recording ended: whether the recorder completed the movie when asked to, and otherwise
// why not, in the recorder's own words where it gave any.
struct RecordingEnd {
  bool complete = false;
  std::string reason;
};

// One recording in progress. Destroying it stops the recorder the same way as stop(), so that
// no recorder outlives its owner and every movie is completed.
class Recording {
 public:
  virtual ~Recording() = default;
  // Asks the recorder to complete its file and waits until it has exited. A recorder that had
  // ended on its own before (killed, failed) did not complete the movie. Later calls answer the same.
  virtual RecordingEnd stop() = 0;
  // Whether the recorder is still running (it may have ended on its own).
  virtual bool running() = 0;
};

class ScreenRecorder {
 public:
  virtual ~ScreenRecorder() = default;
  // Starts recording the whole desktop into the regular file at `path`, replacing it, in the
  // format its extension names. Returns once the recorder runs and has begun writing the file,
  // so that a recording that answers as started is one that is happening. Nothing when the
  // recorder could not be started, or ended or wrote nothing before that; `error` then holds the
  // reason (the recorder's own message where it gave one).
  virtual std::unique_ptr<Recording> start(const std::string& path, std::string& error) = 0;
};

}  // namespace mirvane
