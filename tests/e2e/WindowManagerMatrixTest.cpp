// The window methods under each window manager users run, one desktop per manager with every
// case on it: the list and its order, frames, one-window desktops, minimised and other-workspace
// windows, focus verified only when true, and window pictures against the screen's own pixels.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "e2e/HelperProcess.h"
#include "e2e/VirtualDesktop.h"
#include "e2e/Waiting.h"
#include "platform/common/SystemImageCodec.h"

namespace mirvane::e2e {
namespace {

struct Listed {
  Json windows;
  // The record titled `title`, or null.
  Json byTitle(const std::string& title) const {
    for (const auto& w : windows)
      if (w["title"] == title) return w;
    return nullptr;
  }
  std::string frontTitle() const { return windows.empty() ? "" : windows[0]["title"].get<std::string>(); }
};

// The client area X itself reports for a window, in root coordinates.
struct ClientArea {
  int64_t left = 0, top = 0, width = 0, height = 0;
};

ClientArea clientArea(const VirtualDesktop& desktop, int64_t handle) {
  std::string info = desktop.run({"xwininfo", "-id", std::to_string(handle)});
  auto number = [&](const char* label) {
    std::smatch m;
    return std::regex_search(info, m, std::regex(std::string(label) + R"(\s*(-?\d+))")) ? std::stoll(m[1]) : -1;
  };
  return {number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"), number("Height:")};
}

// The share of the window picture's shown pixels that equal the screen's pixels at the same place.
double sameShare(const Image& window, const Image& screen) {
  if (window.width != screen.width || window.height != screen.height) return 0;
  size_t shown = 0, same = 0;
  for (size_t i = 0; i < window.pixels.size(); i += 4) {
    if (window.pixels[i + 3] != 0xff) continue;  // a see-through corner shows what lies behind it
    ++shown;
    same += window.pixels[i] == screen.pixels[i] && window.pixels[i + 1] == screen.pixels[i + 1] &&
            window.pixels[i + 2] == screen.pixels[i + 2];
  }
  return shown ? static_cast<double>(same) / static_cast<double>(shown) : 0;
}

class WindowManagerMatrix : public ::testing::TestWithParam<WindowManager> {
 protected:
  Listed list(HelperProcess& helper) { return Listed{helper.call("window.list")["result"]["windows"]}; }
  Image decode(const std::string& path) {
    Image image;
    EXPECT_EQ(codec.decodeFile(path, image), ImageLoad::decoded) << path;
    return image;
  }
  SystemImageCodec codec;
};

TEST_P(WindowManagerMatrix, WindowsTheirOrderAndTheirPicturesAreTrue) {
  const WindowManager& manager = GetParam();
  const bool managed = !manager.none();
  const bool tiling = manager.name == "i3";
  VirtualDesktop desktop(DesktopOptions{1280, 800, {}, manager});
  HelperProcess helper({"serve"}, desktop.environment());
  auto listedWith = [&](const std::string& title) {
    Listed l;
    EXPECT_TRUE(eventually([&] { return !(l = list(helper)).byTitle(title).is_null(); })) << title << " never listed";
    return l;
  };

  {
    SCOPED_TRACE("one window on the desktop");
    ChildGuard one = desktop.launch({"xmessage", "-geometry", "400x260+60+80", "-title", "Matrix One", "one"});
    Listed l = listedWith("Matrix One");
    ASSERT_EQ(l.windows.size(), 1u) << l.windows.dump();
    const int64_t handle = l.windows[0]["handle"];
    EXPECT_EQ(l.windows[0]["pid"], one.pid());
    // A manager may still be framing a window it has just listed (xfwm4 under load withdraws it
    // for a moment), so the lookup is given until the window settles.
    Json got;
    EXPECT_TRUE(eventually([&] { return (got = helper.call("window.get", {{"title", "matrix one"}})).contains("result"); }))
        << got.dump();
    EXPECT_EQ(got["result"]["handle"], handle) << got.dump();
    const Json capture = helper.call("capture.window", {{"handle", handle}});
    EXPECT_TRUE(capture.contains("result")) << capture.dump();
  }

  ChildGuard one = desktop.launch({"xmessage", "-geometry", "400x260+60+80", "-title", "Matrix One", "one"});
  listedWith("Matrix One");
  ChildGuard two = desktop.launch({"xmessage", "-geometry", "360x220+560+360", "-title", "Matrix Two", "two"});
  Listed l = listedWith("Matrix Two");
  const int64_t oneHandle = l.byTitle("Matrix One")["handle"], twoHandle = l.byTitle("Matrix Two")["handle"];

  {
    SCOPED_TRACE("frames hold the client area and the decorations drawn around it");
    for (const int64_t handle : {oneHandle, twoHandle}) {
      const Json box = helper.call("window.get", {{"handle", handle}})["result"]["windowRect"];
      const ClientArea client = clientArea(desktop, handle);
      EXPECT_LE(box["left"].get<int64_t>(), client.left) << box.dump();
      EXPECT_LE(box["top"].get<int64_t>(), client.top) << box.dump();
      EXPECT_GE(box["left"].get<int64_t>() + box["width"].get<int64_t>(), client.left + client.width) << box.dump();
      EXPECT_GE(box["top"].get<int64_t>() + box["height"].get<int64_t>(), client.top + client.height) << box.dump();
      // Every manager here draws a title bar; with none, the box is the window and its X border.
      if (managed) EXPECT_GT(box["height"].get<int64_t>(), client.height) << box.dump();
      else EXPECT_LE(box["height"].get<int64_t>(), client.height + 2) << box.dump();
    }
  }

  {
    SCOPED_TRACE("focus and raise put the window first, verified only when it is in front");
    for (const auto& [title, handle] : {std::pair{"Matrix One", oneHandle}, std::pair{"Matrix Two", twoHandle}}) {
      SCOPED_TRACE(title);
      Json focused = helper.call("window.focus", {{"handle", handle}})["result"];
      // With no manager nothing activates a window: the answer says so.
      EXPECT_EQ(focused["verified"], managed) << focused.dump();
      if (managed) EXPECT_EQ(list(helper).frontTitle(), title);
      EXPECT_EQ(helper.call("window.get", {{"title", "Matrix"}})["result"]["handle"], list(helper).windows[0]["handle"])
          << "a shared title finds the front-most window";
    }
    if (managed) {
      // Raised by another program: the list follows the screen, not a hint left stale.
      desktop.run({"wmctrl", "-i", "-a", std::to_string(oneHandle)});
      EXPECT_TRUE(eventually([&] { return list(helper).frontTitle() == "Matrix One"; })) << list(helper).windows.dump();
    }
  }

  {
    SCOPED_TRACE("a window picture is the screen's pixels of the box it answers");
    for (const int64_t handle : {oneHandle, twoHandle}) {
      helper.call("window.focus", {{"handle", handle}});
      const Json box = helper.call("window.get", {{"handle", handle}})["result"]["windowRect"];
      const Json picture = helper.call("capture.window", {{"handle", handle}})["result"];
      ASSERT_TRUE(picture.is_object());
      EXPECT_EQ(picture["screenOriginX"], box["left"]);
      EXPECT_EQ(picture["screenOriginY"], box["top"]);
      EXPECT_EQ(picture["width"], box["width"]);
      EXPECT_EQ(picture["height"], box["height"]);
      // Frame corners blended with a shadow are all that may differ. A compositor repaints the
      // screen in its own time after the focus changed the title bar: both are taken again until
      // it has.
      double share = 0;
      EXPECT_TRUE(eventually([&] {
        const Json window = helper.call("capture.window", {{"handle", handle}})["result"];
        const Json screen = helper.call("capture.region", {{"left", box["left"]},
                                                           {"top", box["top"]},
                                                           {"width", box["width"]},
                                                           {"height", box["height"]}})["result"];
        share = sameShare(decode(window["imagePath"]), decode(screen["imagePath"]));
        return share >= 0.99;
      }, std::chrono::seconds(5))) << "share of equal pixels " << share;
    }
  }

  if (!managed || tiling) {
    // No manager keeps a window above another or minimises one; i3 tiles windows side by side.
    std::cout << "[ SKIPPED  ] keep-above, minimised and other-workspace windows: " << manager.name
              << (managed ? " tiles windows and never minimises one" : " is no manager to ask") << "\n";
    return;
  }
  {
    SCOPED_TRACE("a window kept above covers the one under it");
    ChildGuard above = desktop.launch({"xmessage", "-geometry", "200x120+120+140", "-title", "Matrix Above", "above"});
    const int64_t aboveHandle = listedWith("Matrix Above").byTitle("Matrix Above")["handle"];
    desktop.run({"wmctrl", "-i", "-r", std::to_string(aboveHandle), "-b", "add,above"});
    EXPECT_TRUE(eventually([&] { return list(helper).byTitle("Matrix Above").is_null(); }))
        << "a window kept above is not in the list";
    Json focused = helper.call("window.focus", {{"handle", oneHandle}})["result"];
    EXPECT_EQ(focused["verified"], false) << focused.dump();
    above.stop();
    ASSERT_TRUE(eventually([&] { return helper.call("window.focus", {{"handle", oneHandle}})["result"]["verified"] == true; }));
  }
  {
    SCOPED_TRACE("an element under a window kept above is not clicked");
    ChildGuard app = desktop.launch({MIRVANE_FIXTURES_BIN_DIR "/ax_fixture", "--title", "Matrix Fixture"});
    const Json save = {{"pid", app.pid()}, {"name", "Save"}, {"matchMode", "exact"}};
    Json found;
    ASSERT_TRUE(eventually([&] {
      found = helper.call("ax.find", save);
      return found.contains("result") && found["result"]["elements"].size() == 1;
    })) << found.dump();
    const int64_t x = found["result"]["elements"][0]["centerScreenX"], y = found["result"]["elements"][0]["centerScreenY"];
    const std::string geometry = "160x90+" + std::to_string(x - 80) + "+" + std::to_string(y - 45);
    ChildGuard cover = desktop.launch({"xmessage", "-geometry", geometry, "-title", "Matrix Cover", "cover"});
    const int64_t coverHandle = listedWith("Matrix Cover").byTitle("Matrix Cover")["handle"];
    desktop.run({"wmctrl", "-i", "-r", std::to_string(coverHandle), "-b", "add,above"});
    helper.call("window.focus", {{"pid", app.pid()}});
    Json click = helper.call("ax.click", save)["result"];
    EXPECT_EQ(click["method"], "not_clickable") << click.dump();
    EXPECT_EQ(click["message"], "not_clickable: occluded. The element was not clicked.");
  }
  {
    SCOPED_TRACE("minimised and other-workspace windows are not on screen");
    desktop.run({"xdotool", "windowminimize", std::to_string(twoHandle)});
    EXPECT_TRUE(eventually([&] { return list(helper).byTitle("Matrix Two").is_null(); })) << list(helper).windows.dump();
    desktop.run({"wmctrl", "-i", "-r", std::to_string(oneHandle), "-t", "1"});
    EXPECT_TRUE(eventually([&] { return list(helper).byTitle("Matrix One").is_null(); })) << list(helper).windows.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Managers, WindowManagerMatrix, ::testing::ValuesIn(windowManagers()),
                         [](const ::testing::TestParamInfo<WindowManager>& info) { return info.param.name; });

}  // namespace
}  // namespace mirvane::e2e
