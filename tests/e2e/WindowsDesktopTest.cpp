// Displays and windows on a private X desktop: real X clients, the real helper over pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "e2e/HelperProcess.h"
#include "e2e/VirtualDesktop.h"

namespace mirvane::e2e {
namespace {

using namespace std::chrono_literals;

// A window's outer frame as X itself describes it: the window manager's frame window, the parent
// the client was reparented into.
Json frameOf(const VirtualDesktop& desktop, int64_t handle) {
  std::string tree = desktop.run({"xwininfo", "-tree", "-id", std::to_string(handle)});
  std::smatch parent;
  if (!std::regex_search(tree, parent, std::regex(R"(Parent window id: (0x[0-9a-f]+))"))) return nullptr;
  std::string info = desktop.run({"xwininfo", "-id", parent[1]});
  auto number = [&](const char* label) {
    std::smatch m;
    std::regex re(std::string(label) + R"(\s*(-?\d+))");
    return std::regex_search(info, m, re) ? std::stoll(m[1]) : -999999;
  };
  int64_t left = number("Absolute upper-left X:"), top = number("Absolute upper-left Y:");
  int64_t width = number("Width:"), height = number("Height:");
  return Json{{"left", left},     {"top", top},       {"width", width},
              {"height", height}, {"centerX", left + width / 2}, {"centerY", top + height / 2}};
}

// Polls "window.list" until a window titled `title` is listed (and, with `focused`, has the focus:
// the window manager focuses a window it maps while it runs). Generous, as a loaded machine starts
// clients slowly.
Json waitForWindow(HelperProcess& helper, const std::string& title, bool focused = true) {
  Json windows;
  for (int i = 0; i < 300; ++i) {
    windows = helper.call("window.list")["result"]["windows"];
    for (const auto& w : windows)
      if (w["title"] == title && (!focused || w["isForeground"])) return windows;
    std::this_thread::sleep_for(50ms);
  }
  return windows;
}

const Json* byTitle(const Json& windows, const std::string& title) {
  for (const auto& w : windows)
    if (w["title"] == title) return &w;
  return nullptr;
}

class WindowsDesktopTest : public ::testing::Test {
 protected:
  VirtualDesktop& desktop = VirtualDesktop::shared();
};

TEST_F(WindowsDesktopTest, RealWindowsAreListedFoundAndFocused) {
  HelperProcess helper({"serve"}, desktop.environment());
  ChildGuard back = desktop.launch({"xmessage", "-geometry", "420x200+100+120", "-title", "Mirvane Back", "back"});
  // Listed means the window manager runs (it publishes the list), so the next window gets the focus.
  waitForWindow(helper, "Mirvane Back", false);
  ChildGuard front = desktop.launch({"xmessage", "-geometry", "360x180+700+400", "-title", "Mirvane Front", "front"});
  Json windows = waitForWindow(helper, "Mirvane Front");
  const Json* b = byTitle(windows, "Mirvane Back");
  const Json* f = byTitle(windows, "Mirvane Front");
  ASSERT_TRUE(b && f) << windows.dump();
  EXPECT_EQ((*b)["pid"], back.pid());
  EXPECT_EQ((*f)["pid"], front.pid());
  EXPECT_EQ((*f)["processName"], "xmessage");
  EXPECT_EQ((*b)["windowRect"], frameOf(desktop, (*b)["handle"]));
  EXPECT_EQ((*f)["windowRect"], frameOf(desktop, (*f)["handle"]));
  EXPECT_EQ((*b)["windowRect"]["left"], 100);
  EXPECT_EQ((*b)["windowRect"]["top"], 120);
  EXPECT_EQ((*f)["bounds"], (*f)["windowRect"]);
  EXPECT_LT(f - &windows[0], b - &windows[0]) << "front to back";
  EXPECT_TRUE((*f)["isForeground"]);
  EXPECT_FALSE((*b)["isForeground"]);

  Json got = helper.call("window.get", {{"title", "mirvane back"}})["result"];
  EXPECT_EQ(got["handle"], (*b)["handle"]);
  got = helper.call("window.get", {{"title", "XMESSAGE"}})["result"];
  EXPECT_EQ(got["handle"], (*f)["handle"]) << "process name picks the front-most";
  got = helper.call("window.get", {{"pid", back.pid()}, {"handle", 1}})["result"];
  EXPECT_EQ(got["handle"], (*b)["handle"]);
  EXPECT_EQ(helper.call("window.clientToScreen", {{"handle", (*b)["handle"]}, {"clientX", 5}, {"clientY", 7}})["result"],
            Json::parse(R"({"screenX":105,"screenY":127})"));

  Json focused = helper.call("window.focus", {{"title", "Mirvane Back"}})["result"];
  EXPECT_TRUE(focused["attempted"]);
  EXPECT_TRUE(focused["verified"]) << focused.dump();
  EXPECT_EQ(focused["window"]["handle"], (*b)["handle"]);
  EXPECT_FALSE(focused["window"]["isForeground"]) << "the record as it was before focusing";
  windows = helper.call("window.list")["result"]["windows"];
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(windows[0]["title"], "Mirvane Back");
  EXPECT_TRUE(windows[0]["isForeground"]);
}

TEST_F(WindowsDesktopTest, BadLookupsAnswerWindowNotFoundAndServingGoesOn) {
  HelperProcess helper({"serve"}, desktop.environment());
  const Json cases[] = {
      Json::object(),
      {{"handle", 0}},
      {{"handle", 1}},
      {{"handle", -1}},
      {{"handle", 1e30}},
      {{"handle", "12"}},
      {{"pid", -7}},
      {{"pid", 4194304}},
      {{"pid", 9223372036854775807LL}},
      {{"title", ""}},
      {{"title", "no window has this title \u00e9\U0001F600"}},
      {{"title", nullptr}, {"pid", nullptr}},
  };
  for (const auto& params : cases) {
    SCOPED_TRACE(params.dump());
    for (const char* method : {"window.get", "window.focus", "window.clientToScreen"}) {
      Json error = helper.call(method, params)["error"];
      EXPECT_EQ(error["code"], 1002);
      EXPECT_EQ(error["message"], "Window not found");
    }
  }
  EXPECT_EQ(helper.call("hello")["result"]["name"], "MirvaneMacHelper");
}

TEST_F(WindowsDesktopTest, DisplayListMatchesTheXvfbScreen) {
  HelperProcess helper({"serve"}, desktop.environment());
  Json displays = helper.call("display.list")["result"]["displays"];
  ASSERT_EQ(displays.size(), 1u) << displays.dump();
  EXPECT_EQ(displays[0]["index"], 0);
  EXPECT_TRUE(displays[0]["isPrimary"]);
  EXPECT_EQ(displays[0]["scale"], 1.0);
  EXPECT_EQ(displays[0]["pixelWidth"], 1920);
  EXPECT_EQ(displays[0]["pixelHeight"], 1080);
  EXPECT_EQ(displays[0]["bounds"], Json::parse(R"({"left":0,"top":0,"width":1920,"height":1080,
      "centerX":960,"centerY":540})"));
}

TEST(WindowsSplitDesktopTest, TwoRandrMonitorsAreTwoDisplaysInThePrimarysSpace) {
  {
    VirtualDesktop desktop(DesktopOptions{1920, 1080, true});
    HelperProcess helper({"serve"}, desktop.environment());
    Json displays = helper.call("display.list")["result"]["displays"];
    ASSERT_EQ(displays.size(), 2u) << displays.dump();
    EXPECT_EQ(displays[0]["deviceName"], "left");
    EXPECT_TRUE(displays[0]["isPrimary"]) << "no monitor is marked primary: the one at the origin is";
    EXPECT_EQ(displays[0]["bounds"], Json::parse(R"({"left":0,"top":0,"width":960,"height":1080,
        "centerX":480,"centerY":540})"));
    EXPECT_EQ(displays[1]["deviceName"], "right");
    EXPECT_FALSE(displays[1]["isPrimary"]);
    EXPECT_EQ(displays[1]["bounds"], Json::parse(R"({"left":960,"top":0,"width":960,"height":1080,
        "centerX":1440,"centerY":540})"));
    EXPECT_EQ(displays[1]["pixelWidth"], 960);
  }
  {
    // The primary on the right: everything is measured from its corner, so the left one is negative.
    VirtualDesktop desktop(DesktopOptions{1920, 1080, true, true});
    HelperProcess helper({"serve"}, desktop.environment());
    ChildGuard client = desktop.launch({"xmessage", "-geometry", "420x200+100+120", "-title", "Mirvane Left", "x"});
    Json displays = helper.call("display.list")["result"]["displays"];
    ASSERT_EQ(displays.size(), 2u) << displays.dump();
    EXPECT_EQ(displays[0]["deviceName"], "left");
    EXPECT_FALSE(displays[0]["isPrimary"]);
    EXPECT_EQ(displays[0]["bounds"]["left"], -960);
    EXPECT_EQ(displays[1]["deviceName"], "right");
    EXPECT_TRUE(displays[1]["isPrimary"]);
    EXPECT_EQ(displays[1]["bounds"]["left"], 0);
    Json windows = waitForWindow(helper, "Mirvane Left", false);
    const Json* w = byTitle(windows, "Mirvane Left");
    ASSERT_TRUE(w) << windows.dump() << desktop.run({"wmctrl", "-lG"}) << desktop.run({"xwininfo", "-root", "-tree"}) << desktop.run({"sh", "-c", "ps -ef | grep -E 'xmessage|openbox'"});
    EXPECT_EQ((*w)["windowRect"]["left"], 100 - 960);
    EXPECT_EQ((*w)["windowRect"]["top"], 120);
  }
}

}  // namespace
}  // namespace mirvane::e2e
