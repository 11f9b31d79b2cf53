#include "platform/linux/wayland/SwayIpc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace mirvane::linux_backend {
namespace {

constexpr char kMagic[] = "i3-ipc";
constexpr size_t kMagicLength = 6;
constexpr size_t kHeaderLength = kMagicLength + 8;
constexpr int kTimeoutMs = 3000;
constexpr uint32_t kMaxAnswerBytes = 64u << 20;

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }
  // Lets the descriptor stay open past this object.
  void release() { fd_ = -1; }

  bool writeAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }
  bool readAll(char* into, size_t size) {
    size_t done = 0;
    while (done < size) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, kTimeoutMs) <= 0) return false;
      ssize_t n = read(fd_, into + done, size - done);
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }

 private:
  int fd_;
};

// A connection to sway's socket, or -1.
int connectToSway() {
  const char* path = std::getenv("SWAYSOCK");
  sockaddr_un address{};
  if (!path || std::strlen(path) >= sizeof address.sun_path) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One message: the magic, the payload's length and the type, then the payload.
std::string message(uint32_t type, std::string_view payload) {
  std::string bytes(kMagic, kMagicLength);
  const uint32_t length = static_cast<uint32_t>(payload.size());
  bytes.append(reinterpret_cast<const char*>(&length), 4);
  bytes.append(reinterpret_cast<const char*>(&type), 4);
  bytes.append(payload);
  return bytes;
}

// The payload length a header announces; nothing for a header that is not sway's.
std::optional<uint32_t> payloadLength(const char* header) {
  if (std::memcmp(header, kMagic, kMagicLength) != 0) return std::nullopt;
  uint32_t length = 0;
  std::memcpy(&length, header + kMagicLength, 4);
  if (length > kMaxAnswerBytes) return std::nullopt;
  return length;
}

}  // namespace

bool SwayIpc::available() {
  const char* path = std::getenv("SWAYSOCK");
  return path && *path;
}

std::optional<Json> SwayIpc::request(uint32_t type, std::string_view payload) {
  Socket s(connectToSway());
  char header[kHeaderLength];
  if (s.fd() < 0 || !s.writeAll(message(type, payload)) || !s.readAll(header, kHeaderLength)) return std::nullopt;
  const std::optional<uint32_t> answerLength = payloadLength(header);
  if (!answerLength) return std::nullopt;
  std::string answer(*answerLength, '\0');
  if (!s.readAll(answer.data(), *answerLength)) return std::nullopt;
  Json parsed = Json::parse(answer, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

SwayWindowEvents::~SwayWindowEvents() { drop(); }

void SwayWindowEvents::drop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  answered_ = false;
  pending_.clear();
}

bool SwayWindowEvents::subscribed() {
  if (fd_ >= 0) return true;
  if (!SwayIpc::available()) return false;
  fd_ = connectToSway();
  if (fd_ < 0) return false;
  Socket s(fd_);
  const bool sent = s.writeAll(message(SwayIpc::kSubscribe, R"(["window","workspace"])"));
  s.release();
  if (!sent) drop();
  return fd_ >= 0;
}

bool SwayWindowEvents::take(int waitMs) {
  pollfd p{fd_, POLLIN, 0};
  for (int ready = poll(&p, 1, waitMs); ready > 0; ready = poll(&p, 1, 0)) {
    char chunk[65536];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending_.append(chunk, size_t(n));
    // Whole messages are counted and let go; only their number matters.
    while (pending_.size() >= kHeaderLength) {
      const std::optional<uint32_t> length = payloadLength(pending_.data());
      if (!length) return false;
      if (pending_.size() < kHeaderLength + *length) break;
      if (answered_) ++events_;
      answered_ = true;
      pending_.erase(0, kHeaderLength + *length);
    }
  }
  return true;
}

std::optional<uint64_t> SwayWindowEvents::mark() {
  if (!subscribed()) return std::nullopt;
  if (!take(0)) {
    drop();
    return std::nullopt;
  }
  return events_;
}

bool SwayWindowEvents::awaitAfter(uint64_t mark, std::chrono::microseconds wait) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + wait;
  while (fd_ >= 0 && events_ <= mark) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    if (!take(int(std::min<int64_t>(left, kTimeoutMs)))) drop();
  }
  return events_ > mark;
}

}  // namespace mirvane::linux_backend
