// window.list keeps what it read of each window between calls: a rename, a move, a window that
// closes and one that opens under a running helper all show in the next listing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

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

}  // namespace
}  // namespace mirvane::e2e
