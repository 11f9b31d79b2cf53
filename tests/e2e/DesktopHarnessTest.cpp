// The private desktop itself: the helper runs against it and finds its display.
#include <gtest/gtest.h>

#include "e2e/HelperProcess.h"
#include "e2e/VirtualDesktop.h"

namespace mirvane::e2e {
namespace {

TEST(DesktopHarnessTest, HelperServesOnThePrivateDesktop) {
  VirtualDesktop& desktop = VirtualDesktop::shared();
  EXPECT_NE(desktop.run({"xdpyinfo"}).find("1920x1080"), std::string::npos);
  HelperProcess helper({"serve"}, desktop.environment());
  EXPECT_EQ(helper.call("hello")["result"]["name"], "MirvaneMacHelper");
}

}  // namespace
}  // namespace mirvane::e2e
