#pragma once
// Running applications and a frontmost one (and its front window), scripted. An application can
// refuse to come forward on activation, come forward only after a delay of virtual time, or only
// when opened by identifier. Windows belong to the applications that the window server names.
#include <functional>

#include "platform/Workspace.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeWindowServer.h"

namespace mirvane::fake {

class FakeWorkspace final : public Workspace {
 public:
  struct App {
    RunningApplication info;
    bool refusesActivation = false;     // activate() leaves the front unchanged
    bool comesForwardWhenOpened = true; // openApplication() brings it to the front
    int64_t activationDelayMicros = 0;  // how long after activate() it becomes frontmost
  };
  struct Activation {
    int32_t pid;
    ActivationOption option;
    int64_t atMicros;
  };
  struct WindowActivation {
    int64_t number;
    int64_t atMicros;
  };
  struct Opening {
    std::string bundleIdentifier;
    int64_t atMicros;
  };

  FakeWorkspace(FakeClock& clock, FakeWindowServer& windowServer) : clock_(clock), windowServer_(windowServer) {}

  std::optional<RunningApplication> frontmostApplication() override;
  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> runningApplication(int32_t pid) override;
  void activate(int32_t pid, ActivationOption option) override;
  std::optional<int64_t> frontmostWindow() override;
  void activateWindow(int64_t windowNumber) override;
  // A delayed activation is the only change that comes by itself: the wait ends when it comes.
  uint64_t windowChangeMark() override { return changes_; }
  bool awaitWindowChange(uint64_t mark, int64_t micros) override;
  void openApplication(const std::string& bundleIdentifier) override;
  bool isAccessory() override { return accessory; }
  void becomeAccessory() override {
    accessory = true;
    ++accessoryChanges;
  }

  std::vector<App> apps;
  // The pid of the frontmost application and the number of its front window; 0 for none. A delayed
  // activation takes their place once its virtual time has come.
  int32_t frontPid = 0;
  int64_t frontWindow = 0;
  bool accessory = false;
  int accessoryChanges = 0;
  std::vector<Activation> activations;
  std::vector<WindowActivation> windowActivations;
  std::vector<Opening> openings;
  // Called after every activation, accepted or not (tests use it to show windows).
  std::function<void(int32_t pid)> onActivate;

 private:
  App* find(int32_t pid);
  // The front-most listed window of `pid`, 0 when it has none.
  int64_t frontWindowOf(int32_t pid) const;
  void comeForward(int32_t pid, int64_t window, int64_t delayMicros);
  // Puts the window that came forward in front of the normal windows of the list.
  void raise(int64_t window);
  void settle();

  FakeClock& clock_;
  FakeWindowServer& windowServer_;
  bool pending_ = false;
  int32_t pendingPid_ = 0;
  int64_t pendingWindow_ = 0;
  int64_t pendingAtMicros_ = 0;
  uint64_t changes_ = 0;  // front changes made so far
};

}  // namespace mirvane::fake
