#pragma once
// Request lines from a descriptor, read so that no byte past a line's line feed leaves the
// descriptor before that line has been answered (the parent may hand what follows to another
// reader), yet without one read call per byte: the reader looks at the input without taking it
// (a pipe through tee(2), a stream socket with MSG_PEEK, a regular file by its offset), takes
// exactly the line, and keeps what it saw for the lines after it. A terminal in canonical mode
// returns at most one line per read anyway; anything else is read a byte at a time.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace mirvane {

// Work for the time between requests: `run` each time no input has arrived for `every`, as long as
// `wanted` says there is something to do. It is asked before every wait: with nothing to do the
// reader sleeps in its read until input comes, with no wake-ups and no extra call per line.
struct IdleTask {
  std::chrono::milliseconds every{0};
  std::function<bool()> wanted;
  std::function<void()> run;
};

class LineReader {
 public:
  // The longest request line taken (64 MiB, without its line feed). A longer one is read to its
  // end and dropped, so that memory stays near one copy of the longest line.
  static constexpr size_t kMaxLineBytes = size_t{64} << 20;
  // Why the line next() returned last was dropped.
  enum class Dropped { no, tooLong, outOfMemory };

  // Reads `fd`, which stays the caller's to close, taking lines of at most `maxLineBytes`.
  explicit LineReader(int fd, size_t maxLineBytes = kMaxLineBytes);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  void setIdleTask(IdleTask task) { idleTask_ = std::move(task); }

  // The next line's bytes without its line feed (a carriage return before it stays), or the bytes
  // before end of input for a last line without one; nothing at end of input. No byte after the
  // line feed has been taken from the descriptor when this returns. Throws std::runtime_error
  // when reading fails. A line that was dropped (see dropped()) comes as an empty string.
  std::optional<std::string> next();
  // Whether the line next() returned last was dropped, and why: longer than the bound, or more
  // than the memory the helper could have. Its bytes were taken all the same.
  Dropped dropped() const { return dropped_; }

  // How the input is looked at; one per kind of descriptor.
  class Source;

 private:
  // next(), on the descriptor as the source was made for it.
  std::optional<std::string> nextLine();
  // Fills the window with the input's next bytes; false at end of input.
  bool fill();
  // Waits until the descriptor has input, running the idle task whenever it has waited long enough.
  void awaitInput();
  // Looks at the descriptor afresh: the source that suits what it is now, and its identity.
  void startSource();
  // Whether the descriptor is no longer the one the source was made for.
  bool descriptorReplaced() const;

  int fd_;
  std::unique_ptr<Source> source_;
  // Bytes seen at the head of the input: [head_, tail_) of window_. For sources that look without
  // taking they are still in the descriptor; for the others they were taken and end at a line
  // feed at the latest.
  std::unique_ptr<char[]> window_;
  size_t windowBytes_ = 0;
  size_t head_ = 0, tail_ = 0;
  size_t maxLineBytes_;
  Dropped dropped_ = Dropped::no;
  IdleTask idleTask_;
  std::pair<dev_t, ino_t> identity_{};
};

}  // namespace mirvane
