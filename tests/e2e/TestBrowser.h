#pragma once
// Debian's Chromium on the private desktop with a throw-away profile and a DevTools endpoint on
// loopback, as a user who started it with --remote-debugging-port would run it.
#include <string>

#include "e2e/VirtualDesktop.h"

namespace mirvane::e2e {

class TestBrowser {
 public:
  TestBrowser();
  ~TestBrowser();
  TestBrowser(const TestBrowser&) = delete;
  TestBrowser& operator=(const TestBrowser&) = delete;

  // True once the endpoint answers; false when the browser did not come up.
  bool ready() const { return ready_; }
  // Ends the browser the hard way, as a crash would.
  void kill();

 private:
  std::string profile_;
  ChildGuard process_;
  bool ready_ = false;
};

}  // namespace mirvane::e2e
