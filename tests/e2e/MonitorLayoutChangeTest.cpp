// The pointer keeps landing where it is aimed when the monitor layout changes under a running
// helper, also when the change is a monitor edit that RandR does not notify.
#include <gtest/gtest.h>

#include <string>

#include "e2e/HelperProcess.h"
#include "e2e/VirtualDesktop.h"
#include "e2e/Waiting.h"

namespace mirvane::e2e {
namespace {

TEST(MonitorLayoutChange, MovesFollowANewPrimaryMonitor) {
  VirtualDesktop desktop;
  HelperProcess helper({"serve"}, desktop.environment());
  // Where an instant move to 100,100 (global points) puts the pointer on the root.
  auto landing = [&] {
    Json answer = helper.call("mouse.move", {{"x", 100}, {"y", 100}, {"smooth", false}});
    EXPECT_TRUE(answer.contains("result")) << answer.dump();
    return desktop.run({"xdotool", "getmouselocation", "--shell"});
  };
  auto at = [](int x, int y) { return "X=" + std::to_string(x) + "\nY=" + std::to_string(y) + "\n"; };
  ASSERT_EQ(landing().rfind(at(100, 100), 0), 0u);

  // The right half becomes the primary monitor: global 100,100 is now root 1060,100.
  desktop.run({"xrandr", "--setmonitor", "*RIGHT", "960/300x1080/300+960+0", "none"});
  EXPECT_TRUE(eventually([&] { return landing().rfind(at(1060, 100), 0) == 0; })) << landing();
  EXPECT_EQ(helper.call("mouse.getPosition")["result"], (Json{{"x", 100}, {"y", 100}}));
}

}  // namespace
}  // namespace mirvane::e2e
