// Displays, the window list and window lookup, on the fake desktop.
#include "services/WindowService.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/fake/FakeDesktop.h"
#include "router/HelperRouter.h"
#include "rpc/HelperError.h"

namespace mirvane {
namespace {

using fake::FakeWindowServer;

ScreenInfo screen(std::string name, Rect frame, double factor = 1.0, std::optional<uint32_t> number = std::nullopt,
                  bool isMain = false) {
  return ScreenInfo{std::move(name), frame, frame, factor, number, isMain};
}

class WindowServiceTest : public ::testing::Test {
 protected:
  fake::FakeDesktop desktop;
  WindowService service{desktop.platform()};

  void expectNotFound(std::optional<int64_t> pid, std::optional<std::string> title, std::optional<int64_t> handle) {
    try {
      service.getWindow(pid, title, handle);
      ADD_FAILURE() << "expected Window not found";
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code(), 1002);
      EXPECT_EQ(e.errorDescription(), "Window not found");
    }
  }
};

TEST_F(WindowServiceTest, DisplaysSortLeftToRightThenTopDownInTopLeftSpace) {
  // Primary 1920x1080 at the origin; one display left of it; two stacked right of it.
  desktop.screens.list = {
      screen("Primary", {0, 0, 1920, 1080}, 1.0, 1, true),
      screen("Upper right", {1920, 1080, 1280, 800}),
      screen("Left", {-1440, 180, 1440, 900}),
      screen("Lower right", {1920, 0, 1280, 1080}),
  };
  desktop.screens.list[0].visibleFrame = {0, 0, 1920, 1055};  // a panel along the top
  desktop.screens.pixelSizes[1] = {1920, 1080};
  auto displays = service.listDisplays();
  ASSERT_EQ(displays.size(), 4u);
  std::vector<std::string> names;
  for (const auto& d : displays) names.push_back(d.deviceName);
  EXPECT_EQ(names, (std::vector<std::string>{"Left", "Primary", "Upper right", "Lower right"}));
  EXPECT_EQ(displays[0].bounds, (Box{-1440, 0, 1440, 900}));
  EXPECT_EQ(displays[1].bounds, (Box{0, 0, 1920, 1080}));
  EXPECT_EQ(displays[1].workingArea, (Box{0, 25, 1920, 1055}));
  EXPECT_EQ(displays[2].bounds, (Box{1920, -800, 1280, 800}));
  EXPECT_EQ(displays[3].bounds, (Box{1920, 0, 1280, 1080}));
  for (size_t i = 0; i < displays.size(); ++i) {
    EXPECT_EQ(displays[i].index, static_cast<int64_t>(i));
    EXPECT_EQ(displays[i].isPrimary, displays[i].deviceName == "Primary");
  }
  EXPECT_EQ(displays[1].toJson(), Json::parse(R"({"index":1,"deviceName":"Primary","isPrimary":true,"scale":1.0,
      "pixelWidth":1920,"pixelHeight":1080,
      "bounds":{"left":0,"top":0,"width":1920,"height":1080,"centerX":960,"centerY":540},
      "workingArea":{"left":0,"top":25,"width":1920,"height":1055,"centerX":960,"centerY":552}})"));
}

TEST_F(WindowServiceTest, StackedDisplaysWithEqualLeftEdgePutTheUpperFirstAndKeepOrderOnTies) {
  desktop.screens.list = {screen("Lower", {0, 0, 1000, 800}), screen("Upper", {0, 800, 1000, 600}),
                          screen("Twin", {0, 800, 1000, 600})};
  auto displays = service.listDisplays();
  ASSERT_EQ(displays.size(), 3u);
  EXPECT_EQ(displays[0].deviceName, "Upper");
  EXPECT_EQ(displays[1].deviceName, "Twin");
  EXPECT_EQ(displays[2].deviceName, "Lower");
  EXPECT_EQ(displays[0].bounds, (Box{0, -600, 1000, 600}));
  // No main screen: nothing is primary.
  for (const auto& d : displays) EXPECT_FALSE(d.isPrimary);
}

TEST_F(WindowServiceTest, ScaleRule) {
  struct Case {
    const char* name;
    double factor;
    std::optional<int64_t> pixelWidth;  // absent: the screen has no display number
    double scale;
  } cases[] = {
      {"retina", 2.0, 2880, 2.0},
      {"ratio 1.944 snaps to 2", 1.0, 2800, 2.0},
      {"ratio 1.5 stays", 1.0, 2160, 1.5},
      {"larger factor wins", 2.0, 2160, 2.0},
      {"no display number, factor snapped", 1.9, std::nullopt, 2.0},
      {"no display number, factor kept", 1.25, std::nullopt, 1.25},
      {"no display number, factor not positive", 0.0, std::nullopt, 1.0},
      {"pixel width unknown", 1.0, 0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.screens.list = {screen("S", {0, 0, 1440, 900}, c.factor)};
    desktop.screens.pixelSizes.clear();
    if (c.pixelWidth) {
      desktop.screens.list[0].displayNumber = 7;
      desktop.screens.pixelSizes[7] = {*c.pixelWidth, 1800};
    }
    auto d = service.listDisplays().at(0);
    EXPECT_DOUBLE_EQ(d.scale, c.scale);
    EXPECT_EQ(d.pixelWidth, c.pixelWidth.value_or(0));
    EXPECT_EQ(d.pixelHeight, c.pixelWidth ? 1800 : 0);
  }
}

TEST_F(WindowServiceTest, OddWidthsCentreByIntegerDivisionAndNoScreensListNothing) {
  desktop.screens.list = {screen("S", {0, 0, 1511, 945})};
  auto d = service.listDisplays().at(0);
  EXPECT_EQ(d.bounds.width, 1511);
  EXPECT_EQ(d.bounds.toJson()["centerX"], d.bounds.left + 755);
  EXPECT_EQ(WindowService::rectTopLeft({10.5, 0, 100.5, 20}, 100).toJson(),
            Json::parse(R"({"left":11,"top":80,"width":101,"height":20,"centerX":61,"centerY":90})"));

  desktop.screens.list.clear();
  EXPECT_TRUE(service.listDisplays().empty());
  EXPECT_TRUE(desktop.workspace.accessory);
  EXPECT_EQ(desktop.workspace.accessoryChanges, 1);  // set once, then left as it is
}

TEST_F(WindowServiceTest, WindowRecordsTruncateBoundsAndKeepOnlyNormalNumberedWindows) {
  desktop.screens.list = {screen("Main", {0, 0, 1440, 900}, 2.0, std::nullopt, true)};
  auto odd = FakeWindowServer::window(11, 300, "Editor", "Notes", 10.7, -3.5, 801.9, 600);
  auto dock = FakeWindowServer::window(12, 300, "Dock", "", 0, 0, 10, 10);
  dock.layer = 20;
  auto noLayer = FakeWindowServer::window(13, 300, "X", "", 0, 0, 10, 10);
  noLayer.layer.reset();
  auto noNumber = FakeWindowServer::window(0, 300, "X", "", 0, 0, 10, 10);
  noNumber.number.reset();
  WindowInfo bare;  // a number and a layer, nothing else
  bare.number = 14;
  bare.layer = 0;
  auto halfBounds = FakeWindowServer::window(15, 301, "Other", "Half", 5, 6, 7, 8);
  halfBounds.bounds->width.reset();
  desktop.windowServer.windows = {odd, dock, noLayer, noNumber, bare, halfBounds};
  desktop.workspace.apps = {{RunningApplication{300, std::nullopt, "Editor"}}};
  desktop.workspace.frontPid = 300;

  auto windows = service.listWindows();
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0].toJson(), Json::parse(R"({"handle":11,"pid":300,"processName":"Editor","title":"Notes",
      "className":"","parentHandle":0,"isVisible":true,"isMinimized":false,"isMaximized":false,
      "isFullscreenLike":false,"isForeground":true,"dpi":144,
      "windowRect":{"left":10,"top":-3,"width":801,"height":600,"centerX":410,"centerY":297},
      "clientRect":{"left":10,"top":-3,"width":801,"height":600,"centerX":410,"centerY":297},
      "bounds":{"left":10,"top":-3,"width":801,"height":600,"centerX":410,"centerY":297}})"));
  EXPECT_EQ(windows[1].handle, 14);
  EXPECT_EQ(windows[1].pid, 0);
  EXPECT_EQ(windows[1].processName, "");
  EXPECT_EQ(windows[1].windowRect, Box{});
  EXPECT_FALSE(windows[1].isForeground);
  EXPECT_EQ(windows[2].windowRect, (Box{5, 6, 0, 8}));
  EXPECT_FALSE(windows[2].isForeground);
}

TEST_F(WindowServiceTest, ForegroundFollowsTheFrontmostApplicationAndDpiWithoutMainScreenIs72) {
  desktop.windowServer.windows = {FakeWindowServer::window(1, 10, "A", "a1", 0, 0, 500, 400),
                                  FakeWindowServer::window(2, 20, "B", "b1", 0, 0, 500, 400),
                                  FakeWindowServer::window(3, 10, "A", "a2", 0, 0, 500, 400)};
  desktop.workspace.apps = {{RunningApplication{10, std::nullopt, "A"}}, {RunningApplication{20, std::nullopt, "B"}}};
  desktop.workspace.frontPid = 20;
  auto windows = service.listWindows();
  EXPECT_FALSE(windows[0].isForeground);
  EXPECT_TRUE(windows[1].isForeground);
  EXPECT_FALSE(windows[2].isForeground);
  for (const auto& w : windows) EXPECT_EQ(w.dpi, 72);

  // No frontmost application: a window without an owner counts as foreground (pid 0 = 0).
  desktop.workspace.frontPid = 0;
  WindowInfo orphan;
  orphan.number = 4;
  orphan.layer = 0;
  desktop.windowServer.windows.push_back(orphan);
  windows = service.listWindows();
  EXPECT_FALSE(windows[0].isForeground);
  EXPECT_TRUE(windows[3].isForeground);
}

TEST_F(WindowServiceTest, LookupGoesHandleThenPidThenTitleThenProcessName) {
  desktop.windowServer.windows = {
      FakeWindowServer::window(101, 1, "Mail", "Inbox", 0, 0, 800, 600),
      FakeWindowServer::window(102, 2, "Numbers", "Quarterly Report", 0, 0, 800, 600),
      FakeWindowServer::window(103, 2, "Numbers", "Budget", 0, 0, 800, 600),
      FakeWindowServer::window(104, 3, "Reporter", "Untitled", 0, 0, 800, 600),
  };
  struct Case {
    const char* name;
    std::optional<int64_t> pid;
    std::optional<std::string> title;
    std::optional<int64_t> handle;
    int64_t expected;
  } cases[] = {
      {"handle beats pid", 2, std::nullopt, 101, 101},
      {"stale handle falls back to pid, front-most first", 2, std::nullopt, 999, 102},
      {"pid beats title", 3, "Inbox", std::nullopt, 104},
      {"unknown pid falls back to title", 77, "inbox", std::nullopt, 101},
      {"title is case-insensitive containment", std::nullopt, "report", std::nullopt, 102},
      {"process name when no title contains it", std::nullopt, "REPORTER", std::nullopt, 104},
      {"process name picks its front-most window", std::nullopt, "numb", std::nullopt, 102},
      {"negative handle and pid fall through to title", -5, "budget", -1, 103},
      {"huge handle finds nothing by itself", std::nullopt, "Untitled", std::numeric_limits<int64_t>::max(), 104},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(service.getWindow(c.pid, c.title, c.handle).handle, c.expected);
  }
}

TEST_F(WindowServiceTest, LookupWithoutUsableCriterionIsWindowNotFound) {
  desktop.windowServer.windows = {FakeWindowServer::window(101, 1, "Mail", "Inbox", 0, 0, 800, 600)};
  expectNotFound(std::nullopt, std::nullopt, std::nullopt);
  expectNotFound(std::nullopt, "", std::nullopt);
  expectNotFound(std::nullopt, "   ", std::nullopt);
  expectNotFound(0, "\xF0\x9F\x98\x80", 0);
  expectNotFound(std::numeric_limits<int64_t>::min(), std::nullopt, std::numeric_limits<int64_t>::min());
  desktop.windowServer.windows.clear();
  expectNotFound(1, "Inbox", 101);
}

TEST_F(WindowServiceTest, ClientToScreenAddsTheWindowCornerAndSaturates) {
  desktop.windowServer.windows = {FakeWindowServer::window(7, 1, "App", "Doc", 100, 200, 640, 480)};
  EXPECT_EQ(service.clientToScreen(7, 5, 7), Json::parse(R"({"screenX":105,"screenY":207})"));
  // Every call asks the window server afresh: a moved window is seen at once.
  desktop.windowServer.windows[0].bounds->x = 300;
  EXPECT_EQ(service.clientToScreen(7, 5, 7)["screenX"], 305);
  EXPECT_EQ(desktop.windowServer.listings, 2);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(service.clientToScreen(7, kMax, -kMax - 1)["screenX"], kMax);
  EXPECT_EQ(service.clientToScreen(7, 0, -kMax - 1)["screenY"], -kMax - 1 + 200);
  // Handle 0 (the router's default) names no window.
  EXPECT_THROW(service.clientToScreen(0, 1, 1), HelperError);
}

TEST(WindowRoutesTest, RowsReadTheirParamsAndWrapLists) {
  fake::FakeDesktop desktop;
  desktop.screens.list = {screen("Main", {0, 0, 800, 600}, 1.0, std::nullopt, true)};
  desktop.windowServer.windows = {FakeWindowServer::window(7, 42, "App", "Doc", 100, 200, 640, 480)};
  HelperRouter router(desktop.platform());
  EXPECT_EQ(router.dispatch("display.list", Params())["displays"].size(), 1u);
  EXPECT_EQ(router.dispatch("window.list", Params())["windows"][0]["handle"], 7);
  EXPECT_EQ(router.dispatch("window.get", Params(Json{{"pid", 42.9}, {"handle", "7"}}))["handle"], 7);
  EXPECT_EQ(router.dispatch("window.clientToScreen", Params(Json{{"handle", 7}, {"clientX", 1}})),
            Json::parse(R"({"screenX":101,"screenY":200})"));
  try {
    router.dispatch("window.get", Params(Json{{"title", ""}}));
    ADD_FAILURE();
  } catch (const HelperError& e) {
    EXPECT_EQ(e.errorDescription(), "Window not found");
  }
  desktop.windowServer.windows.clear();
  EXPECT_EQ(router.dispatch("window.list", Params()), Json::parse(R"({"windows":[]})"));
}

}  // namespace
}  // namespace mirvane
