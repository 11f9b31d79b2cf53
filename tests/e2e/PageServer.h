#pragma once
// Serves the fixture pages folder over HTTP on a loopback port, for browser tests, as slow servers
// do too: "/hang" is never answered, and "/delay/MILLIS/PAGE" is PAGE answered after MILLIS.
#include <atomic>
#include <condition_variable>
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
  // The page's address on a server that answers only after `delayMillis`.
  std::string delayedUrl(const std::string& page, int delayMillis) const;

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
  std::condition_variable stopped_;
  std::vector<int> clients_;
  std::vector<std::thread> connections_;
};

}  // namespace mirvane::e2e
