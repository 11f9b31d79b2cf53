#include "rpc/LineReader.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace mirvane {

// Sees the head of the input: look() copies bytes from it, take() removes bytes look() showed.
class LineReader::Source {
 public:
  virtual ~Source() = default;
  // Copies up to `capacity` bytes from the head of the input into `buffer`, waiting for at least
  // one; 0 at end of input. A source that cannot look without taking returns nothing past a line
  // feed, so that what it took still belongs to the current line.
  virtual size_t look(char* buffer, size_t capacity) = 0;
  // Takes the first `count` bytes that look() showed; they may be read again into `buffer`.
  virtual void take(char* buffer, size_t count) = 0;
};

namespace {

constexpr size_t kWindowBytes = 64 * 1024;
// The blocks a long line is kept in (see LongLine): small, since a block and the unfinished tail
// are held beside the joined line while it is made.
constexpr size_t kPieceBytes = size_t{1} << 20;
// A pipe is grown to this (the most an unprivileged process may ask for), so that a request of
// many megabytes crosses in a few rounds instead of hundreds of 64 kB ones.
constexpr int kPipeBytes = 1 << 20;
constexpr char kReadFailed[] = "reading standard input failed: ";

[[noreturn]] void fail() { throw std::runtime_error(kReadFailed + std::string(std::strerror(errno))); }

// Runs a read-like call until it succeeds; an interrupted call is repeated, and a descriptor its
// owner made non-blocking is waited for.
template <class Call>
size_t checked(int fd, Call call) {
  for (;;) {
    ssize_t n = call();
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd input{fd, POLLIN, 0};
      if (::poll(&input, 1, -1) < 0 && errno != EINTR) fail();
      continue;
    }
    fail();
  }
}

void readExactly(int fd, char* buffer, size_t count) {
  while (count > 0) {
    size_t n = checked(fd, [&] { return ::read(fd, buffer, count); });
    if (n == 0) throw std::runtime_error(kReadFailed + std::string("input ended inside bytes already seen"));
    buffer += n;
    count -= n;
  }
}

void seekBy(int fd, off_t delta) {
  if (::lseek(fd, delta, SEEK_CUR) < 0) fail();
}

// A pipe is duplicated into a private pipe with tee(2), which leaves the input where it is.
class PipeSource final : public LineReader::Source {
 public:
  PipeSource(int fd, int copyRead, int copyWrite) : fd_(fd), copy_{copyRead, copyWrite} {}
  ~PipeSource() override {
    ::close(copy_[0]);
    ::close(copy_[1]);
  }
  size_t look(char* buffer, size_t capacity) override {
    size_t n = checked(fd_, [&] { return ::tee(fd_, copy_[1], capacity, 0); });
    // The copy is drained whole every time, so the next tee finds it empty.
    readExactly(copy_[0], buffer, n);
    return n;
  }
  void take(char* buffer, size_t count) override { readExactly(fd_, buffer, count); }

 private:
  int fd_;
  int copy_[2];
};

// A stream socket shows its queue with MSG_PEEK.
class SocketSource final : public LineReader::Source {
 public:
  explicit SocketSource(int fd) : fd_(fd) {}
  size_t look(char* buffer, size_t capacity) override {
    return checked(fd_, [&] { return ::recv(fd_, buffer, capacity, MSG_PEEK); });
  }
  void take(char* buffer, size_t count) override { readExactly(fd_, buffer, count); }

 private:
  int fd_;
};

// A regular file is read ahead and its offset set back; taking moves the offset past the bytes.
class FileSource final : public LineReader::Source {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  size_t look(char* buffer, size_t capacity) override {
    size_t n = checked(fd_, [&] { return ::read(fd_, buffer, capacity); });
    seekBy(fd_, -static_cast<off_t>(n));
    return n;
  }
  void take(char*, size_t count) override { seekBy(fd_, static_cast<off_t>(count)); }

 private:
  int fd_;
};

// Reads take what they return, so each read must stop at a line feed: a terminal in canonical
// mode returns at most one line per read (its mode is asked every time, the user may change it);
// any other descriptor is read one byte at a time.
class TakingSource final : public LineReader::Source {
 public:
  TakingSource(int fd, bool terminal) : fd_(fd), terminal_(terminal) {}
  size_t look(char* buffer, size_t capacity) override {
    size_t most = canonicalTerminal() ? capacity : 1;
    return checked(fd_, [&] { return ::read(fd_, buffer, most); });
  }
  void take(char*, size_t) override {}

 private:
  bool canonicalTerminal() const {
    termios mode;
    return terminal_ && ::tcgetattr(fd_, &mode) == 0 && (mode.c_lflag & ICANON);
  }
  int fd_;
  bool terminal_;
};

bool isStreamSocket(int fd) {
  int type = 0;
  socklen_t size = sizeof type;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

std::unique_ptr<LineReader::Source> sourceFor(int fd, size_t& windowBytes) {
  windowBytes = kWindowBytes;
  struct stat info;
  if (::fstat(fd, &info) != 0) return std::make_unique<TakingSource>(fd, false);
  if (S_ISFIFO(info.st_mode)) {
    int copy[2];
    if (::pipe2(copy, O_CLOEXEC) == 0) {
      // The copy must hold all that the input pipe can, or tee shows less than is there. Either
      // may keep its size when the system refuses more; tee then shows what fits.
      if (::fcntl(fd, F_GETPIPE_SZ) < kPipeBytes) ::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
      int inputBytes = ::fcntl(fd, F_GETPIPE_SZ);
      if (inputBytes > 0 && static_cast<size_t>(inputBytes) > windowBytes) {
        int copyBytes = ::fcntl(copy[1], F_SETPIPE_SZ, inputBytes);
        if (copyBytes > 0) windowBytes = static_cast<size_t>(copyBytes);
      }
      return std::make_unique<PipeSource>(fd, copy[0], copy[1]);
    }
  } else if (S_ISSOCK(info.st_mode) && isStreamSocket(fd)) {
    return std::make_unique<SocketSource>(fd);
  } else if (S_ISREG(info.st_mode) && ::lseek(fd, 0, SEEK_CUR) >= 0) {
    return std::make_unique<FileSource>(fd);
  }
  return std::make_unique<TakingSource>(fd, ::isatty(fd) == 1);
}

// A line as it is read. A long one is kept in blocks of pages of its own and joined once its
// length is known: a string grown by doubling holds its old and its new copy at each step (up to
// twice the line at the last), whereas each block goes back to the system as it is copied into
// the joined line, so that the line is held about once.
class LongLine {
 public:
  LongLine() = default;
  LongLine(LongLine&&) = default;
  LongLine& operator=(LongLine&&) = default;

  size_t size() const { return blockBytes_ + tail_.size(); }
  void append(const char* data, size_t count) {
    if (!tail_.empty() && tail_.size() + count > kPieceBytes) {
      blocks_.emplace_back(tail_);
      blockBytes_ += tail_.size();
      tail_.clear();  // its memory serves the next block
    }
    tail_.append(data, count);
  }
  std::string take() {
    if (blocks_.empty()) return std::move(tail_);
    std::string line;
    line.reserve(size());
    for (auto& block : blocks_) {
      line.append(block.data(), block.size());
      block = Block();
    }
    line += tail_;
    *this = LongLine();
    return line;
  }

 private:
  // Bytes in pages mapped for them alone, unmapped with the block.
  class Block {
   public:
    Block() = default;
    explicit Block(const std::string& bytes) : size_(bytes.size()) {
      void* pages = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (pages == MAP_FAILED) throw std::bad_alloc();
      data_ = static_cast<char*>(pages);
      std::memcpy(data_, bytes.data(), size_);
    }
    Block(Block&& other) noexcept : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    Block& operator=(Block&& other) noexcept {
      std::swap(data_, other.data_);
      std::swap(size_, other.size_);
      return *this;
    }
    ~Block() {
      if (data_) ::munmap(data_, size_);
    }
    const char* data() const { return data_; }
    size_t size() const { return size_; }

   private:
    char* data_ = nullptr;
    size_t size_ = 0;
  };

  std::vector<Block> blocks_;
  size_t blockBytes_ = 0;
  std::string tail_;
};

}  // namespace

LineReader::LineReader(int fd, size_t maxLineBytes) : fd_(fd), maxLineBytes_(maxLineBytes) { startSource(); }

LineReader::~LineReader() = default;

void LineReader::awaitInput() {
  pollfd input{fd_, POLLIN, 0};
  while (idleTask_.run && idleTask_.wanted()) {
    int ready = ::poll(&input, 1, static_cast<int>(idleTask_.every.count()));
    if (ready > 0 || (ready < 0 && errno != EINTR)) return;  // the read reports any failure
    if (ready == 0) idleTask_.run();
  }
}

bool LineReader::fill() {
  awaitInput();
  head_ = 0;
  tail_ = source_->look(window_.get(), windowBytes_);
  return tail_ > 0;
}

void LineReader::startSource() {
  size_t windowBytes = 0;
  source_ = sourceFor(fd_, windowBytes);
  struct stat info;
  if (::fstat(fd_, &info) == 0) identity_ = {info.st_dev, info.st_ino};
  if (windowBytes > windowBytes_) {
    // Left uninitialised: only the pages input is looked into become resident.
    window_.reset(new char[windowBytes]);
    windowBytes_ = windowBytes;
  }
}

bool LineReader::descriptorReplaced() const {
  struct stat info;
  return ::fstat(fd_, &info) == 0 && std::pair{info.st_dev, info.st_ino} != identity_;
}

std::optional<std::string> LineReader::next() {
  try {
    return nextLine();
  } catch (const std::runtime_error&) {
    // A stop signal puts an ended pipe in the descriptor's place: the input has ended, though a
    // source made for a socket, a file or another pipe fails on it.
    if (!descriptorReplaced()) throw;
    startSource();
    head_ = tail_ = 0;
    return std::nullopt;
  }
}

std::optional<std::string> LineReader::nextLine() {
  LongLine line;
  dropped_ = Dropped::no;
  // Joining a long line needs room for it once more (as address space): without it the line is
  // dropped as any line the memory does not hold.
  const auto whole = [&]() -> std::string {
    try {
      return line.take();
    } catch (const std::bad_alloc&) {
      line = LongLine();
      dropped_ = Dropped::outOfMemory;
      return {};
    }
  };
  for (;;) {
    if (head_ == tail_ && !fill()) {
      if (line.size() == 0 && dropped_ == Dropped::no) return std::nullopt;
      return whole();
    }
    char* begin = window_.get() + head_;
    size_t seen = tail_ - head_;
    auto* feed = static_cast<char*>(std::memchr(begin, '\n', seen));
    size_t count = feed ? static_cast<size_t>(feed - begin) + 1 : seen;
    source_->take(begin, count);
    head_ += count;
    const size_t bytes = feed ? count - 1 : count;
    if (dropped_ == Dropped::no && line.size() + bytes > maxLineBytes_) dropped_ = Dropped::tooLong;
    if (dropped_ == Dropped::no) {
      try {
        line.append(begin, bytes);
      } catch (const std::bad_alloc&) {
        dropped_ = Dropped::outOfMemory;
      }
    }
    // What was kept of a dropped line goes at once; the rest of it is only taken.
    if (dropped_ != Dropped::no) line = LongLine();
    if (feed) return whole();
  }
}

}  // namespace mirvane
