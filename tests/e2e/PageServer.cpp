#include "e2e/PageServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mirvane::e2e {
namespace {

constexpr char kNeverAnswered[] = "/hang";
constexpr char kDelayed[] = "/delay/";

}  // namespace

PageServer::PageServer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listener_, 64);
  socklen_t len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

PageServer::~PageServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  close(listener_);
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    for (int client : clients_) shutdown(client, SHUT_RDWR);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
}

std::string PageServer::url(const std::string& page) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + page;
}

std::string PageServer::delayedUrl(const std::string& page, int delayMillis) const {
  return url(std::string(kDelayed + 1) + std::to_string(delayMillis) + "/" + page);
}

void PageServer::acceptLoop() {
  while (!stopping_) {
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    std::lock_guard lock(mutex_);
    clients_.push_back(client);
    connections_.emplace_back([this, client] { answer(client); });
  }
}

void PageServer::answer(int client) {
  std::string request;
  char buf[4096];
  ssize_t n;
  while (request.find("\r\n\r\n") == std::string::npos && (n = read(client, buf, sizeof buf)) > 0)
    request.append(buf, static_cast<size_t>(n));
  if (request.rfind(std::string("GET ") + kNeverAnswered + " ", 0) == 0) {
    // Holds the request open until the server stops, so that the page never finishes loading.
    while (read(client, buf, sizeof buf) > 0) {
    }
  } else if (request.rfind("GET /", 0) == 0 && request.find(' ', 4) != std::string::npos) {
    std::string path = request.substr(4, request.find(' ', 4) - 4);
    path = path.substr(0, path.find('?'));
    if (path.rfind(kDelayed, 0) == 0) {
      const size_t slash = path.find('/', sizeof kDelayed - 1);
      const int millis = std::atoi(path.substr(sizeof kDelayed - 1, slash - (sizeof kDelayed - 1)).c_str());
      path = slash == std::string::npos ? "/" : path.substr(slash);
      std::unique_lock lock(mutex_);
      stopped_.wait_for(lock, std::chrono::milliseconds(millis), [this] { return stopping_.load(); });
    }
    std::ifstream file(std::string(MIRVANE_FIXTURES_DIR) + "/pages" + path);
    std::stringstream body;
    body << file.rdbuf();
    std::string text = body.str();
    std::string all = (file ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                      std::string("Content-Type: text/html; charset=utf-8\r\nContent-Length: ") +
                      std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
    (void)!send(client, all.data(), all.size(), MSG_NOSIGNAL);
  }
  std::lock_guard lock(mutex_);
  clients_.erase(std::find(clients_.begin(), clients_.end(), client));
  close(client);
}

}  // namespace mirvane::e2e
