// What the real helper tells a Linux user whose session lacks a permission: remedies of this
// system, never a macOS settings pane or a bundle.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "e2e/HelperProcess.h"

namespace mirvane::e2e {
namespace {

TEST(PermissionAdviceTest, ASessionWithoutBusOrDisplayIsToldLinuxRemedies) {
  // No display and no session bus: accessibility is off, and so is capture.
  std::string pattern = (std::filesystem::temp_directory_path() / "mirvane-e2e-XXXXXX").string();
  const std::string runtime = mkdtemp(pattern.data());
  HelperProcess helper({"serve"}, {{"DISPLAY", ""},
                                   {"WAYLAND_DISPLAY", ""},
                                   {"DBUS_SESSION_BUS_ADDRESS", ""},
                                   {"AT_SPI_BUS_ADDRESS", ""},
                                   {"XDG_RUNTIME_DIR", runtime}});

  // Without a session bus nothing can be switched on, so no permission is missing: the answer is a
  // fault that does not stop the agent. The remedies of a real 1001 are held by the unit tests of
  // the advice table; the status below names them for this session.
  Json error = helper.call("ax.find", {{"name", "Save"}})["error"];
  EXPECT_EQ(error["code"], 1003) << error;
  EXPECT_FALSE(error.contains("data") && error["data"].contains("stop")) << error;
  const std::string fault = error["message"];
  EXPECT_NE(fault.find("not a missing permission"), std::string::npos) << fault;
  EXPECT_EQ(fault.find("System Settings"), std::string::npos) << fault;

  const std::string message = helper.call("permissions.status")["result"]["message"];
  for (const char* remedy : {"Accessibility: call permissions.request", "Screen Recording: run the helper with DISPLAY"})
    EXPECT_NE(message.find(remedy), std::string::npos) << message;
  for (const char* macos : {"System Settings", "macOS is checking", "bundle"})
    EXPECT_EQ(message.find(macos), std::string::npos) << message;
  helper.closeInput();
  EXPECT_EQ(helper.waitExit(), 0);
  std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace mirvane::e2e
