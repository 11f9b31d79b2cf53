// Permission status of the real helper on a private X desktop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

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

// A browser on another display of the same machine belongs to another desktop: it neither counts
// for this desktop's Automation status nor gets driven. Here a stand-in named like the browser,
// started as a browser with a DevTools port, on a display that is not the helper's.
TEST(PermissionsDesktopTest, ABrowserOnAnotherDisplayIsNotThisDesktops) {
  char pattern[] = "/tmp/mirvane-otherdisplay-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  const auto standIn = folder / "chromium";
  std::filesystem::copy_file("/bin/bash", standIn);
  ChildGuard other = ChildGuard::start({standIn.string(), "-c", "sleep 600; :", "--remote-debugging-port=9"},
                                       {{"DISPLAY", ":4242"}});
  // Seen by the helper's own reading of processes before it is asked anything.
  for (int i = 0; i < 100 && std::filesystem::read_symlink("/proc/" + std::to_string(other.pid()) + "/exe") != standIn; ++i)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(other.pid()) + "/exe"), standIn);

  HelperProcess helper({"serve"}, VirtualDesktop::shared().environment());
  Json status = helper.call("permissions.status")["result"];
  EXPECT_EQ(status["automationChrome"], "unknown") << status.dump();
  EXPECT_EQ(status["automationChromeGranted"], false);
  Json tabs = helper.call("browser.listTabs");
  ASSERT_TRUE(tabs.contains("error")) << tabs.dump();
  EXPECT_NE(tabs["error"]["message"].get<std::string>().find("isn’t running"), std::string::npos) << tabs.dump();
  other.stop();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace mirvane::e2e
