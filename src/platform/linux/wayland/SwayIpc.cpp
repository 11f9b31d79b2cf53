#include "platform/linux/wayland/SwayIpc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

}  // namespace

bool SwayIpc::available() {
  const char* path = std::getenv("SWAYSOCK");
  return path && *path;
}

std::optional<Json> SwayIpc::request(uint32_t type, std::string_view payload) {
  const char* path = std::getenv("SWAYSOCK");
  sockaddr_un address{};
  if (!path || std::strlen(path) >= sizeof address.sun_path) return std::nullopt;
  Socket s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path);
  if (s.fd() < 0 || connect(s.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
  std::string message(kMagic, kMagicLength);
  const uint32_t length = static_cast<uint32_t>(payload.size());
  message.append(reinterpret_cast<const char*>(&length), 4);
  message.append(reinterpret_cast<const char*>(&type), 4);
  message.append(payload);
  char header[kHeaderLength];
  if (!s.writeAll(message) || !s.readAll(header, kHeaderLength) || std::memcmp(header, kMagic, kMagicLength) != 0)
    return std::nullopt;
  uint32_t answerLength = 0;
  std::memcpy(&answerLength, header + kMagicLength, 4);
  if (answerLength > kMaxAnswerBytes) return std::nullopt;
  std::string answer(answerLength, '\0');
  if (!s.readAll(answer.data(), answerLength)) return std::nullopt;
  Json parsed = Json::parse(answer, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

}  // namespace mirvane::linux_backend
