// Applications from desktop entries: found by name and started for real, without a shell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/HelperProcess.h"

namespace mirvane::e2e {
namespace {

namespace fs = std::filesystem;

TEST(AppLaunchTest, FindsAndStartsADesktopEntry) {
  char pattern[] = "/tmp/mirvane-apps-XXXXXX";
  fs::path root = mkdtemp(pattern);
  fs::create_directories(root / "data/applications/sub");
  fs::create_directories(root / "system/applications");
  const fs::path marker = root / "it ran; $(not a shell)";
  std::ofstream(root / "data/applications/marker-app.desktop")
      << "[Desktop Entry]\nType=Application\nName=Marker Maker\nName[de]=Markierer\n"
      << "Exec=/usr/bin/touch \"" << marker.string() << "\" %U\n";
  std::ofstream(root / "data/applications/gone.desktop")
      << "[Desktop Entry]\nType=Application\nName=Marker Gone\nHidden=true\nExec=/bin/true\n";
  std::ofstream(root / "data/applications/sub/nested.desktop")
      << "[Desktop Entry]\nType=Application\nName=Marker Nested\nExec=/bin/true\n";
  std::ofstream(root / "system/applications/marker-copy.desktop")
      << "[Desktop Entry]\nType=Application\nName=Marker Maker\nExec=/bin/false\n";

  HelperProcess helper({"serve"}, {{"XDG_DATA_HOME", (root / "data").string()},
                                   {"XDG_DATA_DIRS", (root / "system").string()}});
  Json found = helper.call("app.find", {{"query", "marker"}})["result"]["apps"];
  ASSERT_EQ(found.size(), 1u) << found.dump();
  EXPECT_EQ(found[0]["displayName"], "Marker Maker");
  EXPECT_EQ(found[0]["path"], (root / "data/applications/marker-app.desktop").string());

  Json launched = helper.call("app.launch", {{"query", "maker"}})["result"];
  EXPECT_EQ(launched["launched"], true) << launched.dump();
  EXPECT_GT(launched["processId"].get<int>(), 0);
  EXPECT_EQ(launched["displayName"], "Marker Maker");
  for (int i = 0; i < 100 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(marker));

  Json missing = helper.call("app.launch", {{"query", "No Such Program"}});
  EXPECT_EQ(missing["error"]["code"], 1003) << missing.dump();
  fs::remove_all(root);
}

}  // namespace
}  // namespace mirvane::e2e
