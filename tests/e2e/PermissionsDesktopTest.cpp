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
  std::string pattern = (std::filesystem::temp_directory_path() / "mirvane-e2e-XXXXXX").string();
  const std::filesystem::path folder = std::filesystem::canonical(mkdtemp(pattern.data()));
  struct Start {
    const char* name;
    bool replacedOnDisk;  // a copy whose file is replaced while it runs, as an upgrade does
    std::map<std::string, std::string> extraEnvironment;
  };
  const Start starts[] = {
      {"as built", false, {}},
      {"replaced on disk", true, {}},
      {"GLib debug messages on", false, {{"G_MESSAGES_DEBUG", "all"}}},
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(start.name);
    std::filesystem::path program = std::filesystem::canonical(MIRVANE_HELPER_PATH);
    if (start.replacedOnDisk) {
      std::filesystem::copy_file(program, folder / "MirvaneMacHelper", std::filesystem::copy_options::overwrite_existing);
      program = folder / "MirvaneMacHelper";
    }
    auto env = desktop.environment();
    env.insert(start.extraEnvironment.begin(), start.extraEnvironment.end());
    HelperProcess helper({"serve"}, env, program.string());
    if (start.replacedOnDisk) {
      EXPECT_EQ(helper.call("hello")["result"]["name"], "MirvaneMacHelper");
      std::filesystem::remove(program);
      std::filesystem::copy_file(MIRVANE_HELPER_PATH, program);
    }
    // Every line on standard output is a response, whatever the libraries print.
    Json status = helper.call("permissions.status")["result"];
    EXPECT_EQ(status["responsiblePid"], helper.pid());
    EXPECT_EQ(std::filesystem::path(status["responsiblePath"].get<std::string>()), program);
    EXPECT_EQ(status["responsibleBundleId"], "");
    EXPECT_EQ(status["signingIdentity"], "unknown");
    EXPECT_EQ(status["screenRecordingGranted"], true) << "an X display allows capture";
    EXPECT_EQ(status["inputMonitoringGranted"], true);
    const std::string message = status["message"];
    EXPECT_NE(message.find(" the helper runs as " + program.string() + " (pid " + std::to_string(helper.pid()) + ")."),
              std::string::npos)
        << message;
    EXPECT_EQ(message.find("(deleted)"), std::string::npos) << message;

    Json caps = helper.call("capabilities.get")["result"];
    EXPECT_EQ(caps["supported"].size(), 11u);
    EXPECT_EQ(caps["unsupported"].size(), 3u);
    EXPECT_EQ(caps["permissions"]["responsiblePid"], helper.pid());

    auto started = std::chrono::steady_clock::now();
    Json requested = helper.call("permissions.request")["result"];
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(requested.size(), 11u);
    // The accessibility bus is where GLib has most to say.
    EXPECT_TRUE(helper.call("ax.find", {{"name", "nothing has this name"}}).is_object());
    helper.closeInput();
    EXPECT_EQ(helper.waitExit(), 0);
    EXPECT_EQ(helper.readLine(200ms), std::nullopt) << "nothing but responses on standard output";
  }
  std::filesystem::remove_all(folder);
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
