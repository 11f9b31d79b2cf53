#include "platform/fake/FakeWorkspace.h"

namespace mirvane::fake {

FakeWorkspace::App* FakeWorkspace::find(int32_t pid) {
  for (auto& app : apps)
    if (app.info.pid == pid) return &app;
  return nullptr;
}

void FakeWorkspace::settle() {
  if (pendingPid_ != 0 && clock_.nowMicros() >= pendingAtMicros_) {
    frontPid = pendingPid_;
    pendingPid_ = 0;
  }
}

std::optional<RunningApplication> FakeWorkspace::frontmostApplication() {
  settle();
  if (App* app = find(frontPid)) return app->info;
  return std::nullopt;
}

std::vector<RunningApplication> FakeWorkspace::runningApplications() {
  std::vector<RunningApplication> list;
  for (const auto& app : apps) list.push_back(app.info);
  return list;
}

std::optional<RunningApplication> FakeWorkspace::runningApplication(int32_t pid) {
  if (App* app = find(pid)) return app->info;
  return std::nullopt;
}

void FakeWorkspace::activate(int32_t pid, ActivationOption option) {
  activations.push_back({pid, option, clock_.nowMicros()});
  if (App* app = find(pid); app && !app->refusesActivation) {
    pendingPid_ = pid;
    pendingAtMicros_ = clock_.nowMicros() + app->activationDelayMicros;
    settle();
  }
  if (onActivate) onActivate(pid);
}

void FakeWorkspace::openApplication(const std::string& bundleIdentifier) {
  openings.push_back({bundleIdentifier, clock_.nowMicros()});
  for (auto& app : apps) {
    if (app.info.bundleIdentifier == bundleIdentifier) {
      if (app.comesForwardWhenOpened) {
        frontPid = app.info.pid;
        pendingPid_ = 0;
      }
      return;
    }
  }
}

}  // namespace mirvane::fake
