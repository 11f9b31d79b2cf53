#pragma once
// Scripted permission answers; every question asked is counted or logged.
#include <vector>

#include "platform/Permissions.h"

namespace mirvane::fake {

class FakePermissions final : public Permissions {
 public:
  struct AutomationQuery {
    std::string bundleIdentifier;
    bool askUserIfNeeded;
  };

  bool screenCaptureAllowed() override {
    const size_t i = static_cast<size_t>(screenCaptureChecks++);
    return i < screenCaptureAnswers.size() ? screenCaptureAnswers[i] : screenCapture;
  }
  void requestScreenCaptureAccess() override { ++screenCaptureRequests; }
  void requestShareableContent(std::function<void()> completed) override {
    ++shareableContentRequests;
    if (shareableContentCompletes) completed();
  }
  int automationConsent(const std::string& bundleIdentifier, bool askUserIfNeeded) override {
    automationQueries.push_back({bundleIdentifier, askUserIfNeeded});
    return automationCode;
  }

  bool screenCapture = true;
  std::vector<bool> screenCaptureAnswers;  // answers of successive checks; then `screenCapture`
  int automationCode = 0;
  bool shareableContentCompletes = true;  // false: the request never ends
  int screenCaptureChecks = 0;
  int screenCaptureRequests = 0;
  int shareableContentRequests = 0;
  std::vector<AutomationQuery> automationQueries;
};

}  // namespace mirvane::fake
