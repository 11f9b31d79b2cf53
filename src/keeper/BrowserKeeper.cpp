// Holds the debugging pipe of a browser the helper started and lends it to the helpers of the same
// user through a Unix socket in a folder private to that user.
//
// The browser reads protocol messages on its descriptor 3 and writes on 4, each ended by a NUL
// byte, and quits when that pipe closes: the keeper owns the pipe so that the browser outlives
// the helper that started it, as a browser a person opened does. Nothing listens on a network
// port, so no other account on the machine can drive the browser.
//
// Usage: mirvane-browser-keeper SOCKET (the browser's output on descriptor 3, its input on 4).
// Several helpers may be connected at once: each one's command ids are renumbered on the way in
// and given back on the way out, and events go to every helper. The sessions a helper attached
// are detached when it goes. The keeper ends when the browser closes the pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

constexpr int kFromBrowser = 3;
constexpr int kToBrowser = 4;
// A helper that reads nothing while this much waits for it is dropped, so that it cannot hold
// the browser's messages for everyone.
constexpr size_t kMaxQueued = size_t{512} << 20;

struct Peer {
  int fd = -1;
  std::string in;   // received, not yet a whole message
  std::string out;  // to send
  std::vector<std::string> sessions;  // attached through this peer
};

struct Pending {
  int peer = -1;  // -1: the keeper's own command, whose answer nobody wants
  int64_t originalId = 0;
  bool attaching = false;
};

class Keeper {
 public:
  explicit Keeper(int listener) : listener_(listener) {}
  void run();

 private:
  void accept();
  void readBrowser();
  void readPeer(int fd);
  void fromPeer(Peer& peer, std::string_view text);
  void fromBrowser(std::string text);
  void toBrowser(const Json& message);
  void drop(int fd);
  void queue(Peer& peer, std::string_view text);
  static bool flush(int fd, std::string& out);

  int listener_;
  std::string browserIn_;
  std::string browserOut_;
  std::map<int, Peer> peers_;
  std::map<int64_t, Pending> pending_;
  int64_t nextId_ = 1;
  bool browserGone_ = false;
};

void Keeper::run() {
  while (!browserGone_) {
    std::vector<pollfd> fds{{listener_, POLLIN, 0},
                            {kFromBrowser, POLLIN, 0},
                            {kToBrowser, static_cast<short>(browserOut_.empty() ? 0 : POLLOUT), 0}};
    for (const auto& [fd, peer] : peers_) fds.push_back({fd, static_cast<short>(POLLIN | (peer.out.empty() ? 0 : POLLOUT)), 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents & POLLIN) accept();
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) readBrowser();
    for (auto it = peers_.begin(); it != peers_.end();) {
      const int fd = (it++)->first;
      if (peers_[fd].out.size() > kMaxQueued) drop(fd);
    }
    if (fds[2].revents & (POLLERR | POLLHUP)) return;
    if ((fds[2].revents & POLLOUT) && !flush(kToBrowser, browserOut_)) return;
    for (size_t i = 3; i < fds.size(); ++i) {
      const int fd = fds[i].fd;
      if (!peers_.count(fd)) continue;
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) readPeer(fd);
      if (!peers_.count(fd)) continue;
      if ((fds[i].revents & POLLOUT) && !flush(fd, peers_[fd].out)) drop(fd);
    }
  }
}

void Keeper::accept() {
  const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  // The folder already keeps other accounts out; the peer's own account is checked as well.
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != getuid()) {
    close(fd);
    return;
  }
  peers_[fd].fd = fd;
}

// Appends what `fd` has to `pending` and hands over each whole message. Only the new bytes are
// searched for the end: a page's answer can come in hundreds of reads. False at the end of input.
template <typename Take>
bool readMessages(int fd, std::string& pending, Take take) {
  static char buffer[1 << 20];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  size_t from = pending.size(), start = 0;
  pending.append(buffer, static_cast<size_t>(n));
  for (size_t end; (end = pending.find('\0', from)) != std::string::npos; start = from = end + 1)
    take(std::string_view(pending).substr(start, end - start));
  pending.erase(0, start);
  return true;
}

void Keeper::readBrowser() {
  if (!readMessages(kFromBrowser, browserIn_, [this](std::string_view message) { fromBrowser(std::string(message)); }))
    browserGone_ = true;
  // Sent at once rather than at the next turn of the loop.
  for (auto& [fd, peer] : peers_) flush(fd, peer.out);
}

void Keeper::readPeer(int fd) {
  Peer& peer = peers_[fd];
  if (!readMessages(fd, peer.in, [&](std::string_view message) { fromPeer(peer, message); })) {
    drop(fd);
    return;
  }
  if (!flush(kToBrowser, browserOut_)) browserGone_ = true;
}

void Keeper::fromPeer(Peer& peer, std::string_view text) {
  Json message = Json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("id") || !message["id"].is_number_integer()) return;
  const int64_t id = nextId_++;
  pending_[id] = {peer.fd, message["id"].get<int64_t>(), message.value("method", "") == "Target.attachToTarget"};
  message["id"] = id;
  toBrowser(message);
}

void Keeper::toBrowser(const Json& message) {
  browserOut_ += message.dump(-1, ' ', false, Json::error_handler_t::replace);
  browserOut_ += '\0';
}

// The browser writes an answer's id first ({"id":N,...}); any other form is read whole.
void Keeper::fromBrowser(std::string text) {
  constexpr std::string_view kPrefix = "{\"id\":";
  std::optional<int64_t> id;
  size_t idEnd = 0;
  if (text.compare(0, kPrefix.size(), kPrefix) == 0) {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data() + kPrefix.size(), text.data() + text.size(), value);
    if (ec == std::errc() && end < text.data() + text.size() && (*end == ',' || *end == '}')) {
      id = value;
      idEnd = static_cast<size_t>(end - text.data());
    }
  }
  Json whole;
  if (!id && text.find("\"id\"") != std::string::npos) {
    whole = Json::parse(text, nullptr, false);
    if (whole.is_object() && whole.contains("id") && whole["id"].is_number_integer()) id = whole["id"].get<int64_t>();
  }
  if (!id) {
    for (auto& [fd, peer] : peers_) queue(peer, text);
    return;
  }
  auto found = pending_.find(*id);
  if (found == pending_.end()) return;
  const Pending pending = found->second;
  pending_.erase(found);
  auto peer = peers_.find(pending.peer);
  if (peer == peers_.end()) return;
  if (pending.attaching) {
    if (whole.is_null()) whole = Json::parse(text, nullptr, false);
    if (whole.is_object() && whole.contains("result") && whole["result"].is_object())
      peer->second.sessions.push_back(whole["result"].value("sessionId", ""));
  }
  if (idEnd) {
    text.replace(kPrefix.size(), idEnd - kPrefix.size(), std::to_string(pending.originalId));
  } else {
    whole["id"] = pending.originalId;
    text = whole.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  queue(peer->second, text);
}

void Keeper::queue(Peer& peer, std::string_view text) {
  if (peer.out.size() > kMaxQueued) return;  // dropped at its next turn
  peer.out.append(text);
  peer.out += '\0';
}

bool Keeper::flush(int fd, std::string& out) {
  while (!out.empty()) {
    const ssize_t n = write(fd, out.data(), out.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) return false;
    out.erase(0, static_cast<size_t>(n));
  }
  return true;
}

void Keeper::drop(int fd) {
  auto peer = peers_.find(fd);
  if (peer == peers_.end()) return;
  // Its sessions would go on sending the browser's page events to nobody.
  for (const auto& session : peer->second.sessions) {
    if (session.empty()) continue;
    const int64_t id = nextId_++;
    pending_[id] = {-1, 0, false};
    toBrowser({{"id", id}, {"method", "Target.detachFromTarget"}, {"params", {{"sessionId", session}}}});
  }
  for (auto& [id, pending] : pending_)
    if (pending.peer == fd) pending.peer = -1;
  close(fd);
  peers_.erase(peer);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // Only the browser's pipe is ours: nothing else the starter had stays open.
  close_range(kToBrowser + 1, ~0U, 0);
  signal(SIGPIPE, SIG_IGN);
  const std::string path = argv[1];
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return 2;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  umask(077);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0)
    return 1;
  for (int fd : {kFromBrowser, kToBrowser}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  Keeper(listener).run();
  unlink(path.c_str());
  return 0;
}
