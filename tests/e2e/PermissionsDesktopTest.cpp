// Permission status of the real helper on a private X desktop.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "e2e/HelperProcess.h"
#include "e2e/TestBrowser.h"
#include "e2e/VirtualDesktop.h"

namespace mirvane::e2e {
namespace {

using namespace std::chrono_literals;

TEST(PermissionsDesktopTest, StatusNamesTheHelperItselfAndCapabilitiesEmbedIt) {
  VirtualDesktop& desktop = VirtualDesktop::shared();
  HelperProcess helper({"serve"}, desktop.environment());
  Json status = helper.call("permissions.status")["result"];
  EXPECT_EQ(status["responsiblePid"], helper.pid());
  EXPECT_EQ(std::filesystem::path(status["responsiblePath"].get<std::string>()),
            std::filesystem::canonical(MIRVANE_HELPER_PATH));
  EXPECT_EQ(status["responsibleBundleId"], "");
  EXPECT_EQ(status["signingIdentity"], "unknown");
  EXPECT_EQ(status["screenRecordingGranted"], true) << "an X display allows capture";
  EXPECT_EQ(status["inputMonitoringGranted"], true);
  EXPECT_NE(status["message"].get<std::string>().find(" bundle (no bundle id), signing unknown."), std::string::npos);

  Json caps = helper.call("capabilities.get")["result"];
  EXPECT_EQ(caps["supported"].size(), 11u);
  EXPECT_EQ(caps["unsupported"].size(), 3u);
  EXPECT_EQ(caps["permissions"]["responsiblePid"], helper.pid());

  auto started = std::chrono::steady_clock::now();
  Json requested = helper.call("permissions.request")["result"];
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(requested.size(), 11u);
}

TEST(PermissionsDesktopTest, ChromiumWithAReachableDevToolsEndpointGrantsAutomation) {
  TestBrowser chromium;
  ASSERT_TRUE(chromium.ready()) << "chromium did not start";
  HelperProcess helper({"serve"}, VirtualDesktop::shared().environment());
  Json status = helper.call("permissions.status")["result"];
  EXPECT_EQ(status["automationChrome"], "granted");
  EXPECT_EQ(status["automationChromeGranted"], true);
}

}  // namespace
}  // namespace mirvane::e2e
