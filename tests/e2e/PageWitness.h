#pragma once
// A second DevTools connection to the browser on the private desktop, made by the test and not by
// the helper, from which tests read the pages' real state: the tab's URL and history, and values
// the page's own scripts hold. Tabs are named by the ids the helper answers.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/Json.h"

namespace mirvane::linux_backend {
class DevToolsSocket;
}

namespace mirvane::e2e {

class PageWitness {
 public:
  PageWitness();
  ~PageWitness();
  PageWitness(const PageWitness&) = delete;
  PageWitness& operator=(const PageWitness&) = delete;

  bool connected() const { return socket_ != nullptr; }
  // The browser's target-list entry of the tab (type, url, title...), or null when it is gone.
  Json target(const std::string& tabId);
  // The tab's history as the browser keeps it: the committed entries and the current index.
  Json history(const std::string& tabId);
  // The URL of the entry the tab shows now (committed), "" when none.
  std::string committedUrl(const std::string& tabId);
  // Crashes the tab's renderer, as a fault in the page would.
  void crash(const std::string& tabId);
  // The value of `expression` in the tab's page, or nothing when the page does not answer in time.
  std::optional<Json> evaluate(const std::string& tabId, const std::string& expression,
                               std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  std::optional<std::string> session(const std::string& tabId);

  uint16_t port_ = 0;
  std::unique_ptr<linux_backend::DevToolsSocket> socket_;
};

}  // namespace mirvane::e2e
