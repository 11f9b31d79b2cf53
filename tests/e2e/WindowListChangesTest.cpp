// window.list keeps what it read of each window between calls: a rename, a move, a window that
// closes and one that opens under a running helper all show in the next listing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "e2e/HelperProcess.h"
#include "e2e/VirtualDesktop.h"
#include "e2e/Waiting.h"

namespace mirvane::e2e {
namespace {

TEST(WindowListChanges, RenamesMovesClosesAndOpensShowInTheNextListing) {
  auto& desktop = VirtualDesktop::shared();
  HelperProcess helper({"serve"}, desktop.environment());
  const std::string title = "Kept " + std::to_string(getpid());
  // The listed window with `wanted` as its title, or nothing.
  auto find = [&](const std::string& wanted) -> std::optional<Json> {
    Json answer = helper.call("window.list");
    EXPECT_TRUE(answer.contains("result")) << answer.dump();
    for (const auto& w : answer["result"]["windows"]) {
      if (w["title"] == wanted) return w;
    }
    return std::nullopt;
  };

  ChildGuard client = desktop.launch({"xmessage", "-geometry", "300x120+40+60", "-title", title, "x"});
  ASSERT_TRUE(eventually([&] { return find(title).has_value(); }));
  Json first = *find(title);
  EXPECT_EQ(first["pid"], client.pid());
  const std::string handle = std::to_string(first["handle"].get<int64_t>());

  desktop.run({"xdotool", "set_window", "--name", title + " renamed ✓", handle});
  auto renamed = find(title + " renamed ✓");
  ASSERT_TRUE(renamed.has_value()) << "a rename shows in the very next listing";
  EXPECT_EQ((*renamed)["handle"], first["handle"]);
  EXPECT_FALSE(find(title).has_value());

  desktop.run({"xdotool", "windowmove", handle, "500", "400"});
  EXPECT_TRUE(eventually([&] {
    auto moved = find(title + " renamed ✓");
    return moved && (*moved)["windowRect"]["left"] != first["windowRect"]["left"] &&
           (*moved)["windowRect"]["top"] != first["windowRect"]["top"];
  }));

  client.stop();
  EXPECT_TRUE(eventually([&] { return !find(title + " renamed ✓").has_value(); }));
  ChildGuard next = desktop.launch({"xmessage", "-geometry", "300x120+40+60", "-title", title, "x"});
  ASSERT_TRUE(eventually([&] { return find(title).has_value(); }));
  EXPECT_EQ((*find(title))["pid"], next.pid());
}

// Without a window manager every change below is the X server's own, made before the command that
// asks for it returns: the listing right after it must show it, however often the same desktop was
// listed before (the helper answers a desktop that has not changed from what it kept).
TEST(WindowListChanges, EveryChangeShowsInTheVeryNextListingOfAKeptList) {
  const auto& managers = windowManagers();
  auto bare = std::find_if(managers.begin(), managers.end(), [](const WindowManager& m) { return m.none(); });
  ASSERT_NE(bare, managers.end());
  VirtualDesktop desktop(DesktopOptions{1280, 800, {}, *bare});
  HelperProcess helper({"serve"}, desktop.environment());
  // The desktop's own windows (if any) are left out.
  auto titles = [&] {
    std::vector<std::string> list;
    const Json answer = helper.call("window.list");
    for (const auto& w : answer["result"]["windows"])
      if (w["title"] == "One" || w["title"] == "Two" || w["title"] == "Renamed") list.push_back(w["title"]);
    return list;
  };
  auto windowNamed = [&](const std::string& title) -> std::optional<Json> {
    const Json answer = helper.call("window.list");
    for (const auto& w : answer["result"]["windows"])
      if (w["title"] == title) return w;
    return std::nullopt;
  };
  ChildGuard one = desktop.launch({"xmessage", "-geometry", "300x120+40+60", "-title", "One", "x"});
  ChildGuard two = desktop.launch({"xmessage", "-geometry", "300x120+140+100", "-title", "Two", "x"});
  ASSERT_TRUE(eventually([&] { return titles().size() == 2; }));
  const std::string oneId = std::to_string((*windowNamed("One"))["handle"].get<int64_t>());
  const std::string twoId = std::to_string((*windowNamed("Two"))["handle"].get<int64_t>());
  auto listedTwice = [&] {
    titles();
    return titles();
  };

  desktop.run({"xdotool", "windowraise", oneId});
  listedTwice();
  desktop.run({"xdotool", "windowraise", twoId});
  EXPECT_EQ(titles(), (std::vector<std::string>{"Two", "One"})) << "a restack";
  desktop.run({"xdotool", "windowraise", oneId});
  EXPECT_EQ(titles(), (std::vector<std::string>{"One", "Two"})) << "a restack back";

  listedTwice();
  desktop.run({"xdotool", "windowmove", twoId, "700", "500"});
  auto moved = windowNamed("Two");
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ((*moved)["windowRect"]["left"], 700) << "a move";
  EXPECT_EQ((*moved)["windowRect"]["top"], 500);

  const int64_t width = (*moved)["windowRect"]["width"];
  listedTwice();
  desktop.run({"xdotool", "windowsize", twoId, "333", "144"});
  auto resized = windowNamed("Two");
  ASSERT_TRUE(resized.has_value());
  EXPECT_EQ((*resized)["windowRect"]["width"], width + 33) << "a resize";

  listedTwice();
  desktop.run({"xdotool", "set_window", "--name", "Renamed", oneId});
  EXPECT_EQ(titles(), (std::vector<std::string>{"Renamed", "Two"})) << "a rename";

  listedTwice();
  desktop.run({"xdotool", "windowunmap", twoId});
  EXPECT_EQ(titles(), (std::vector<std::string>{"Renamed"})) << "a window hidden";
  desktop.run({"xdotool", "windowmap", twoId});
  EXPECT_EQ(titles(), (std::vector<std::string>{"Renamed", "Two"})) << "shown again, where it was stacked";

  listedTwice();
  one.stop();
  EXPECT_TRUE(eventually([&] { return titles() == std::vector<std::string>{"Two"}; })) << "a window closed";
}

}  // namespace
}  // namespace mirvane::e2e
