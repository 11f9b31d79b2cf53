// One "window.list" round trip through the running helper against one `wmctrl -lpG` run (what an
// agent would otherwise pay to see the windows), on a private desktop with 40 open windows, under
// each window manager named on the command line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "e2e/HelperProcess.h"
#include "e2e/VirtualDesktop.h"

using namespace mirvane::e2e;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWindows = 40;

double medianMicros(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

template <class F>
std::vector<double> timeRuns(int runs, F&& body) {
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    body();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return samples;
}

// One manager's desktop: false when the helper does not list every window.
bool measure(const WindowManager& manager, int runs) {
  VirtualDesktop desktop(DesktopOptions{1920, 1080, {}, manager});
  std::vector<ChildGuard> clients;
  for (int i = 0; i < kWindows; ++i) {
    std::string geometry = "300x120+" + std::to_string(20 + (i % 8) * 220) + "+" + std::to_string(20 + (i / 8) * 200);
    clients.push_back(desktop.launch({"xmessage", "-geometry", geometry, "-title", "Bench " + std::to_string(i), "x"}));
  }
  mirvane::e2e::HelperProcess helper({"serve"}, desktop.environment());
  size_t listed = 0;
  for (int i = 0; i < 400 && listed < kWindows; ++i) {
    listed = helper.call("window.list")["result"]["windows"].size();
    if (listed < kWindows) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  size_t wmctrlLines = 0;
  for (char c : desktop.run({"wmctrl", "-lpG"})) wmctrlLines += c == '\n';
  std::printf("%s: windows listed: helper %zu, wmctrl %zu\n", manager.name.c_str(), listed, wmctrlLines);
  if (listed < kWindows) return false;

  for (int i = 0; i < 20; ++i) helper.call("window.list");  // warm caches on both sides
  double helperUs = medianMicros(timeRuns(runs, [&] { helper.call("window.list"); }));
  double wmctrlUs = medianMicros(timeRuns(std::max(5, runs / 4), [&] { desktop.run({"wmctrl", "-lpG"}); }));
  std::printf("window.list round trip (median of %d): %.0f us\n", runs, helperUs);
  std::printf("wmctrl -lpG run        (median of %d): %.0f us\n", std::max(5, runs / 4), wmctrlUs);
  std::printf("ratio helper/wmctrl: %.3f (goal <= 0.050): %s\n", helperUs / wmctrlUs,
              helperUs <= wmctrlUs / 20 ? "met" : "missed");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
  bool all = true;
  for (int i = 2; i < argc; ++i) {
    auto it = std::find_if(windowManagers().begin(), windowManagers().end(),
                           [&](const WindowManager& m) { return m.name == argv[i]; });
    if (it == windowManagers().end() || it->none()) {
      std::fprintf(stderr, "no window manager named %s\n", argv[i]);
      return 2;
    }
    all = measure(*it, runs) && all;
  }
  return all ? 0 : 1;
}
