#pragma once
// Serves the fixture pages folder over HTTP on a loopback port, for browser tests.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mirvane::e2e {

class PageServer {
 public:
  PageServer();
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  std::string url(const std::string& page) const;

 private:
  void acceptLoop();
  void answer(int client);

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  // Browsers open spare connections and keep them idle: each connection gets its own thread so
  // an idle one never holds up the others, and stopping shuts every one down.
  std::mutex mutex_;
  std::vector<int> clients_;
  std::vector<std::thread> connections_;
};

}  // namespace mirvane::e2e
