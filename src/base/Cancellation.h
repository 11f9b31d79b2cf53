#pragma once
// Long work that can stop early and say how far it has got. Whoever starts a piece of work on a
// thread (the MCP front end, for a tool call) holds a Cancellation for it there; the long loops
// below call checkpoint() once per step, which reports their progress and ends the work by
// throwing WorkCancelled once someone has asked it to stop. Work started with no Cancellation in
// place (the helper's own protocol) runs to its end, as it always has.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

namespace mirvane {

// Thrown at a checkpoint of work that was asked to stop; nobody answers for such work.
class WorkCancelled final : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

class Cancellation {
 public:
  // Called with the steps done and the steps in all (0 when not known).
  using Progress = std::function<void(int64_t done, int64_t total)>;

  // Makes this the calling thread's current work until it is destroyed.
  explicit Cancellation(Progress progress = {});
  ~Cancellation();
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  // Asks the work to stop at its next checkpoint; any thread may call it.
  void cancel() { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }
  // Reports progress without ever throwing, for code that must not be unwound (a library's
  // callback); the work's thread calls it.
  void report(int64_t done, int64_t total) const {
    if (progress_ && (done > 0 || total > 0)) progress_(done, total);
  }

  // The calling thread's current work, or nullptr: what a library's callback consults in place
  // of checkpoint(), since it must return to the library rather than throw through it.
  static const Cancellation* current();

 private:
  friend void checkpoint(int64_t done, int64_t total);
  std::atomic<bool> cancelled_{false};
  Progress progress_;
  Cancellation* outer_;
};

// One step of long work on this thread: `done` of `total` steps are behind it. Throws
// WorkCancelled when the thread's current work was asked to stop.
void checkpoint(int64_t done = 0, int64_t total = 0);

}  // namespace mirvane
