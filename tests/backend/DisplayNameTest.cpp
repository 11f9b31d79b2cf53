// Browsers count only on the helper's own display: display names are compared by host and display
// number, whatever the screen.
#include <gtest/gtest.h>

#include "platform/linux/apps/LinuxProcesses.h"

namespace mirvane::linux_backend {
namespace {

TEST(DisplayName, SameDisplayIgnoresTheScreenAndLocalHostNames) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {":0", ":0", true},        {":0", ":0.1", true},         {"unix:3", ":3", true},
      {"localhost:3.0", ":3", true}, {":0", ":1", false},      {":1", ":10", false},
      {"other:0", ":0", false},  {"", "", false},              {":0", "", false},
      {"", ":0", false},         {"garbage", "garbage", false}, {":", ":", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sameDisplay(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace mirvane::linux_backend
