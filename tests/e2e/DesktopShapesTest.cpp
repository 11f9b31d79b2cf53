// Every pointer method lands where it is aimed, on each shape of desktop users have: a real X
// client (xev) reports where each press, release and wheel click arrived, the pointer read agrees,
// and a GTK application on a monitor other than the primary one is hovered and clicked by its
// accessibility boxes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e/HelperProcess.h"
#include "e2e/VirtualDesktop.h"
#include "e2e/Waiting.h"

namespace mirvane::e2e {
namespace {

using namespace std::chrono_literals;


// A button event as xev reports it: "press 1 at 420,360" (root coordinates).
std::vector<std::string> buttonEvents(const std::string& xevOutput) {
  static const std::regex event(
      R"((ButtonPress|ButtonRelease) event[^\n]*\n[^\n]*root:\((-?\d+),(-?\d+)\),\n\s*state 0x[0-9a-f]+, button (\d+),)");
  std::vector<std::string> events;
  for (auto it = std::sregex_iterator(xevOutput.begin(), xevOutput.end(), event); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    events.push_back(std::string(m[1] == "ButtonPress" ? "press " : "release ") + m[4].str() + " at " + m[2].str() +
                     "," + m[3].str());
  }
  return events;
}

struct GlobalPoint {
  int x, y;
};

class DesktopShapesTest : public ::testing::TestWithParam<DesktopShape> {
 protected:
  // Where a global point lies on the root, by the shape's own data.
  std::string atRoot(GlobalPoint p) const {
    return std::to_string(p.x + GetParam().originX()) + "," + std::to_string(p.y + GetParam().originY());
  }
};

TEST_P(DesktopShapesTest, EveryPointerMethodLandsWhereItIsAimed) {
  const DesktopShape& shape = GetParam();
  VirtualDesktop desktop(shape.options);
  HelperProcess helper({"serve"}, desktop.environment());
  auto call = [&](const std::string& method, const Json& params = Json::object()) {
    Json answer = helper.call(method, params);
    EXPECT_TRUE(answer.contains("result")) << method << " " << answer.dump();
    return answer.value("result", Json());
  };
  auto position = [&] { return call("mouse.getPosition"); };
  auto pointAt = [](GlobalPoint p) { return Json{{"x", p.x}, {"y", p.y}}; };

  // xev on the primary monitor, 60,80 points from its corner.
  const std::string xevLog = "/tmp/shape_xev_" + std::to_string(getpid()) + ".log";
  int logFd = open(xevLog.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(logFd, 0);
  ChildGuard xev = desktop.launch({"stdbuf", "-oL", "xev", "-geometry",
                                   "500x360+" + std::to_string(shape.originX() + 60) + "+" +
                                       std::to_string(shape.originY() + 80),
                                   "-event", "structure", "-event", "button"},
                                  logFd);
  close(logFd);
  ASSERT_TRUE(eventually([&] { return readFile(xevLog).find("MapNotify") != std::string::npos; })) << readFile(xevLog);

  // The window list measures xev's frame from the primary's corner too: its client area, which
  // the frame holds, starts where it was placed.
  Json xevWindow, windows;
  ASSERT_TRUE(eventually([&] {
    windows = call("window.list")["windows"];
    for (const auto& w : windows)
      if (w["pid"] == xev.pid()) xevWindow = w;
    return !xevWindow.is_null();
  })) << windows.dump();
  const Json box = xevWindow["windowRect"];
  EXPECT_LE(box["left"].get<int>(), 60);
  EXPECT_LE(box["top"].get<int>(), 80);
  EXPECT_GE(box["left"].get<int>() + box["width"].get<int>(), 560) << box.dump();
  EXPECT_GE(box["top"].get<int>() + box["height"].get<int>(), 440) << box.dump();

  const GlobalPoint a{260, 230}, b{380, 330};
  struct Step {
    std::string name;
    std::string method;
    Json params;
    std::vector<std::string> events;  // what xev reports, root coordinates
    GlobalPoint after;                // where the pointer rests
  };
  const std::string atA = " at " + atRoot(a), atB = " at " + atRoot(b);
  const std::vector<Step> steps = {
      {"instant move", "mouse.move", {{"x", a.x}, {"y", a.y}, {"smooth", false}}, {}, a},
      {"eased move", "mouse.move", {{"x", b.x}, {"y", b.y}, {"durationMs", 60}}, {}, b},
      {"click", "mouse.click", pointAt(a), {"press 1" + atA, "release 1" + atA}, a},
      {"double click",
       "mouse.click",
       {{"x", b.x}, {"y", b.y}, {"action", "doubleclick"}},
       {"press 1" + atB, "release 1" + atB, "press 1" + atB, "release 1" + atB},
       b},
      {"right click", "mouse.click", {{"x", a.x}, {"y", a.y}, {"button", "right"}}, {"press 3" + atA, "release 3" + atA}, a},
      {"drag",
       "mouse.drag",
       {{"fromX", b.x}, {"fromY", b.y}, {"toX", a.x}, {"toY", a.y}, {"durationMs", 60}},
       {"press 1" + atB, "release 1" + atA},
       a},
      {"scroll", "mouse.scroll", {{"x", b.x}, {"y", b.y}, {"delta", 1}}, {"press 4" + atB, "release 4" + atB}, b},
      {"hover probe", "hover.probePoint", {{"x", a.x}, {"y", a.y}, {"attempts", 1}, {"waitMs", 0}}, {}, a},
      {"hover sweep",
       "hover.sweepRegion",
       {{"left", b.x}, {"top", b.y}, {"width", 20}, {"height", 10}, {"step", 8}},
       {},
       GlobalPoint{b.x + 16, b.y + 8}},
  };
  size_t seen = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(shape.name + ": " + step.name);
    call(step.method, step.params);
    std::vector<std::string> events;
    eventually([&] {
      events = buttonEvents(readFile(xevLog));
      return events.size() >= seen + step.events.size();
    });
    ASSERT_GE(events.size(), seen) << readFile(xevLog);
    EXPECT_EQ(std::vector<std::string>(events.begin() + static_cast<long>(seen), events.end()), step.events);
    seen = events.size();
    EXPECT_EQ(position(), pointAt(step.after));
    const std::string rootPosition = "X=" + std::to_string(step.after.x + shape.originX()) + "\nY=" +
                                     std::to_string(step.after.y + shape.originY()) + "\n";
    const std::string located = desktop.run({"xdotool", "getmouselocation", "--shell"});
    EXPECT_EQ(located.rfind(rootPosition, 0), 0u) << located;
  }

  // A GTK application at root 100,100: on the monitor at the root's corner, which lies left of
  // or above the primary on every shape with more than one.
  ChildGuard fixture = desktop.launch({MIRVANE_FIXTURES_BIN_DIR "/ax_fixture", "--title", "Shape Fixture"});
  Json save, field;
  ASSERT_TRUE(eventually([&] {
    Json found = helper.call("ax.find", {{"pid", fixture.pid()}, {"automationId", "saveButton"}});
    if (!found.contains("result") || found["result"]["elements"].size() != 1) return false;
    save = found["result"]["elements"][0];
    return true;
  }, 30s));
  EXPECT_LT(save["centerScreenX"].get<int>(), 1000 - shape.originX()) << save.dump();
  EXPECT_LT(save["centerScreenY"].get<int>(), 700 - shape.originY()) << save.dump();

  // Hovering the button lights it up in the captures taken around the same point.
  const GlobalPoint saveCentre{save["centerScreenX"].get<int>(), save["centerScreenY"].get<int>()};
  call("mouse.move", {{"x", a.x}, {"y", a.y}, {"smooth", false}});
  Json probe = call("hover.probePoint", {{"x", saveCentre.x}, {"y", saveCentre.y}, {"attempts", 3}, {"waitMs", 300}});
  EXPECT_EQ(probe["hoverChanged"], true) << probe.dump();
  EXPECT_EQ(position(), pointAt(saveCentre));

  // A text field is clicked with the mouse at its centre: the click takes the keyboard focus there.
  Json clicked = call("ax.click", {{"pid", fixture.pid()}, {"automationId", "filledField"}});
  EXPECT_EQ(clicked["success"], true) << clicked.dump();
  EXPECT_EQ(clicked["method"], "mouse-fallback") << clicked.dump();
  EXPECT_TRUE(eventually([&] {
    Json snapshot = call("observation.snapshot");
    return snapshot["focusedType"] == "AXTextField" && snapshot["value"] == "Hello";
  })) << call("observation.snapshot").dump();
  EXPECT_EQ(position(), (Json{{"x", clicked["centerScreenX"]}, {"y", clicked["centerScreenY"]}}));
  unlink(xevLog.c_str());
}

INSTANTIATE_TEST_SUITE_P(Shapes, DesktopShapesTest, ::testing::ValuesIn(desktopShapes()),
                         [](const ::testing::TestParamInfo<DesktopShape>& info) { return info.param.name; });

}  // namespace
}  // namespace mirvane::e2e
