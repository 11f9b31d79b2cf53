// Lines come whole and one at a time, and nothing past a line's line feed leaves the descriptor,
// whatever kind of descriptor standard input is.
#include "rpc/LineReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "ScopedTempDir.h"
#include "support/Descriptors.h"

namespace mirvane {
namespace {

using testing_support::queued;
using testing_support::writeAll;

// A descriptor to read lines from, already holding `text` and then end of input, and how many
// of its bytes are still unread.
class Input {
 public:
  enum Kind { kPipe, kSocket, kFile };
  Input(Kind kind, const std::string& text, const std::string& folder) : kind_(kind), size_(text.size()) {
    int ends[2] = {-1, -1};
    if (kind == kFile) {
      std::string path = folder + "/input";
      int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      writeAll(out, text);
      close(out);
      read_ = open(path.c_str(), O_RDONLY);
      return;
    }
    if (kind == kPipe) EXPECT_EQ(pipe(ends), 0);
    else EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    read_ = ends[0];
    writeAll(ends[1], text);
    close(ends[1]);
  }
  ~Input() { close(read_); }
  int fd() const { return read_; }
  size_t unread() const {
    if (kind_ != kFile) return queued(read_);
    return size_ - static_cast<size_t>(lseek(read_, 0, SEEK_CUR));
  }

 private:
  Kind kind_;
  size_t size_;
  int read_ = -1;
};

TEST(LineReaderTest, EachKindTakesExactlyOneLinePerCall) {
  const std::string text = "first\r\nsecond\n\nlast";
  struct Step {
    std::optional<std::string> line;
    std::string rest;  // what must still be unread afterwards
  };
  const Step steps[] = {{"first\r", "second\n\nlast"}, {"second", "\nlast"}, {"", "last"}, {"last", ""}, {std::nullopt, ""}};
  testing::ScopedTempDir folder;
  for (auto [kind, name] : {std::pair{Input::kPipe, "pipe"}, {Input::kSocket, "socket"}, {Input::kFile, "file"}}) {
    SCOPED_TRACE(name);
    Input input(kind, text, folder.path());
    LineReader reader(input.fd());
    for (const auto& step : steps) {
      EXPECT_EQ(reader.next(), step.line);
      EXPECT_EQ(input.unread(), step.rest.size());
    }
  }
}

TEST(LineReaderTest, AnEndedPipePutInTheDescriptorsPlaceEndsInputForEveryKind) {
  // What a stop signal does to standard input: the next read meets end of input, not a failure.
  testing::ScopedTempDir folder;
  for (auto [kind, name] : {std::pair{Input::kPipe, "pipe"}, {Input::kSocket, "socket"}, {Input::kFile, "file"}}) {
    SCOPED_TRACE(name);
    Input input(kind, "first\nsecond\n", folder.path());
    LineReader reader(input.fd());
    EXPECT_EQ(reader.next(), "first");
    int ended[2];
    ASSERT_EQ(pipe(ended), 0);
    close(ended[1]);
    ASSERT_GE(dup2(ended[0], input.fd()), 0);
    close(ended[0]);
    EXPECT_NO_THROW(EXPECT_EQ(reader.next(), std::nullopt));
  }
}

// A line past the bound is taken whole and dropped, and the lines around it come as usual.
TEST(LineReaderTest, LinesPastTheBoundAreDroppedWholeAndReadingGoesOn) {
  const std::string text = "short\n" + std::string(3000, 'x') + "\nafter\n" + std::string(100, 'y') + "\n" +
                           std::string(101, 'z');
  struct Step {
    std::optional<std::string> line;
    LineReader::Dropped dropped;
  };
  const Step steps[] = {{"short", LineReader::Dropped::no},
                        {"", LineReader::Dropped::tooLong},
                        {"after", LineReader::Dropped::no},
                        {std::string(100, 'y'), LineReader::Dropped::no},
                        {"", LineReader::Dropped::tooLong},
                        {std::nullopt, LineReader::Dropped::no}};
  testing::ScopedTempDir folder;
  for (auto [kind, name] : {std::pair{Input::kPipe, "pipe"}, {Input::kSocket, "socket"}, {Input::kFile, "file"}}) {
    SCOPED_TRACE(name);
    Input input(kind, text, folder.path());
    LineReader reader(input.fd(), 100);
    for (const auto& step : steps) {
      EXPECT_EQ(reader.next(), step.line);
      EXPECT_EQ(reader.dropped(), step.dropped);
    }
  }
}

TEST(LineReaderTest, PipeLinesArrivingInPiecesOrFarLongerThanThePipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string longLine(3 * 1024 * 1024 + 17, 'x');
  const std::string text = "split across writes\n" + longLine + "\nafter\n";
  std::thread writer([&] {
    // A byte per write for the first line, then pieces that straddle pages and the pipe's size.
    const size_t pieces[] = {4099, 1, 65536 + 5, 333};
    size_t at = 0;
    for (int i = 0; at < text.size(); ++i) {
      size_t n = std::min(at < 20 ? size_t{1} : pieces[i % 4], text.size() - at);
      writeAll(ends[1], std::string_view(text).substr(at, n));
      at += n;
    }
  });
  LineReader reader(ends[0]);
  EXPECT_EQ(reader.next(), "split across writes");
  std::optional<std::string> line = reader.next();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->size(), longLine.size());
  EXPECT_TRUE(*line == longLine);
  writer.join();
  EXPECT_EQ(queued(ends[0]), 6u);  // "after\n"
  EXPECT_EQ(reader.next(), "after");
  close(ends[1]);
  EXPECT_EQ(reader.next(), std::nullopt);
  close(ends[0]);
}

// A terminal in canonical mode hands over one line per read; in raw mode the reader falls back
// to a byte per read. Either way the second line stays in the terminal.
TEST(LineReaderTest, TerminalLeavesTheNextLineQueued) {
  for (bool canonical : {true, false}) {
    SCOPED_TRACE(canonical ? "canonical" : "raw");
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios mode;
    ASSERT_EQ(tcgetattr(terminal, &mode), 0);
    if (canonical) {
      mode.c_lflag = (mode.c_lflag | ICANON) & ~(ECHO | ECHONL);
      mode.c_iflag &= ~(ICRNL | INLCR | IGNCR);
    } else {
      cfmakeraw(&mode);
    }
    ASSERT_EQ(tcsetattr(terminal, TCSANOW, &mode), 0);
    const std::string text = "one\r\ntwo\n";
    writeAll(master, text);
    // The terminal layer passes input on asynchronously: wait until both lines are there.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (queued(terminal) < text.size() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(queued(terminal), text.size());

    LineReader reader(terminal);
    EXPECT_EQ(reader.next(), "one\r");
    EXPECT_EQ(queued(terminal), 4u);
    EXPECT_EQ(reader.next(), "two");
    close(terminal);
    close(master);
  }
}

}  // namespace
}  // namespace mirvane
