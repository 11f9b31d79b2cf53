#include "platform/fake/FakeWorkspace.h"

#include <algorithm>

namespace mirvane::fake {

FakeWorkspace::App* FakeWorkspace::find(int32_t pid) {
  for (auto& app : apps)
    if (app.info.pid == pid) return &app;
  return nullptr;
}

int64_t FakeWorkspace::frontWindowOf(int32_t pid) const {
  for (const auto& w : windowServer_.windows)
    if (w.number && w.ownerPid.value_or(0) == pid) return *w.number;
  return 0;
}

void FakeWorkspace::comeForward(int32_t pid, int64_t window, int64_t delayMicros) {
  pending_ = true;
  pendingPid_ = pid;
  pendingWindow_ = window;
  pendingAtMicros_ = clock_.nowMicros() + delayMicros;
  settle();
}

void FakeWorkspace::settle() {
  if (pending_ && clock_.nowMicros() >= pendingAtMicros_) {
    frontPid = pendingPid_;
    frontWindow = pendingWindow_;
    pending_ = false;
    raise(frontWindow);
    ++changes_;
  }
}

bool FakeWorkspace::awaitWindowChange(uint64_t mark, int64_t micros) {
  settle();
  if (mark != changes_) return true;
  if (pending_ && pendingAtMicros_ - clock_.nowMicros() <= micros) {
    clock_.sleepMicros(pendingAtMicros_ - clock_.nowMicros());
    settle();
    return true;
  }
  clock_.sleepMicros(micros);
  return false;
}

void FakeWorkspace::raise(int64_t window) {
  // In front of every normal window; windows on higher layers (kept above, docks) stay above it.
  auto& list = windowServer_.windows;
  auto it = std::find_if(list.begin(), list.end(), [&](const WindowInfo& w) { return w.number == window; });
  if (it == list.end()) return;
  WindowInfo raised = std::move(*it);
  list.erase(it);
  auto normal = std::find_if(list.begin(), list.end(), [](const WindowInfo& w) { return w.layer.value_or(0) == 0; });
  list.insert(normal, std::move(raised));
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
  if (App* app = find(pid); app && !app->refusesActivation)
    comeForward(pid, frontWindowOf(pid), app->activationDelayMicros);
  if (onActivate) onActivate(pid);
}

std::optional<int64_t> FakeWorkspace::frontmostWindow() {
  settle();
  if (frontWindow == 0) return std::nullopt;
  return frontWindow;
}

void FakeWorkspace::activateWindow(int64_t windowNumber) {
  windowActivations.push_back({windowNumber, clock_.nowMicros()});
  int32_t pid = 0;
  bool listed = false;
  for (const auto& w : windowServer_.windows) {
    if (w.number != windowNumber) continue;
    listed = true;
    pid = static_cast<int32_t>(w.ownerPid.value_or(0));
    break;
  }
  if (!listed) return;
  // A window without a known application comes forward by itself.
  App* app = find(pid);
  if (app && app->refusesActivation) return;
  comeForward(pid, windowNumber, app ? app->activationDelayMicros : 0);
}

void FakeWorkspace::openApplication(const std::string& bundleIdentifier) {
  openings.push_back({bundleIdentifier, clock_.nowMicros()});
  for (auto& app : apps) {
    if (app.info.bundleIdentifier == bundleIdentifier) {
      if (app.comesForwardWhenOpened) {
        frontPid = app.info.pid;
        frontWindow = frontWindowOf(app.info.pid);
        pending_ = false;
        raise(frontWindow);
        ++changes_;
      }
      return;
    }
  }
}

}  // namespace mirvane::fake
