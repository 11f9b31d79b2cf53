#pragma once
// Installed applications: listing the application folders, finding bundles by name, and
// launching one with a bounded wait for the platform's confirmation.
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "base/Json.h"

namespace mirvane {

class AppService {
 public:
  explicit AppService(Platform platform) : platform_(platform) {}

  struct Listing {
    Json apps;     // application records, at most the cap
    int64_t total;  // records found before capping
  };

  Listing list(int64_t maxResults);
  Json find(const std::string& query, int64_t maxResults);
  Json launch(const std::optional<std::string>& id, const std::optional<std::string>& query);

 private:
  Platform platform_;
};

}  // namespace mirvane
