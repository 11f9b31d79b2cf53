// Displays and windows on a private X desktop: real X clients, the real helper over pipes.
#include <gtest/gtest.h>
// After the test framework: Xlib's macros (None, Bool) would rename names of its own.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "e2e/HelperProcess.h"
#include "e2e/VirtualDesktop.h"
#include "e2e/Waiting.h"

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

// Top-level windows of the test process itself: a program with several windows and no
// accessibility tree. Titles are set as raw bytes, valid UTF-8 or not.
class OwnWindows {
 public:
  explicit OwnWindows(const VirtualDesktop& desktop) : display_(XOpenDisplay(desktop.display().c_str())) {}
  ~OwnWindows() {
    if (display_) XCloseDisplay(display_);
  }
  OwnWindows(const OwnWindows&) = delete;
  OwnWindows& operator=(const OwnWindows&) = delete;

  Window create(const std::string& title, int x, int y) {
    Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, 320, 200, 0, 0, 0xffffff);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = 320;
    hints.height = 200;
    XSetWMNormalHints(display_, w, &hints);
    XChangeProperty(display_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XMapWindow(display_, w);
    XFlush(display_);
    return w;
  }
  void minimise(Window w) {
    XIconifyWindow(display_, w, DefaultScreen(display_));
    XFlush(display_);
  }
  // The window that holds the keyboard.
  Window inputFocus() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
  }
  // The window manager keeps it minimised (ICCCM WM_STATE IconicState).
  bool minimised(Window w) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool iconic = false;
    if (XGetWindowProperty(display_, w, atom("WM_STATE"), 0, 2, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count >= 1)
      iconic = reinterpret_cast<long*>(data)[0] == IconicState;
    if (data) XFree(data);
    return iconic;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }
  Display* display_;
};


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
    VirtualDesktop desktop(DesktopOptions{
        1920, 1080, {{"left", 0, 0, 960, 1080, false}, {"right", 960, 0, 960, 1080, false}}});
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
    VirtualDesktop desktop(DesktopOptions{
        1920, 1080, {{"left", 0, 0, 960, 1080, false}, {"right", 960, 0, 960, 1080, true}}});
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

namespace mirvane::e2e {
namespace {

// Titles are read whole, and bytes that are not UTF-8 come back as U+FFFD.
TEST(WindowsFocusDesktopTest, TitlesAreReadWholeAndOnlyTheRequestedWindowComesForward) {
  VirtualDesktop desktop(DesktopOptions{1280, 800, {}});
  HelperProcess helper({"serve"}, desktop.environment());
  OwnWindows own(desktop);
  std::string korean;
  for (int i = 0; i < 1409; ++i) korean += "\uac00";  // 3 bytes each
  korean += "\ub05d";                                 // 4,230 bytes in all
  struct Case {
    const char* name;
    std::string title;     // as the window sets it
    std::string listed;    // as the helper answers it
    std::string lookup;    // a part of it that finds the window
  };
  const Case cases[] = {
      {"long Korean title", korean, korean, "\uac00\ub05d"},
      {"invalid UTF-8", "Bad \xff\xfe bytes", "Bad \ufffd\ufffd bytes", "bytes"},
      {"5,011 bytes, found by its end", std::string(5000, 'a') + "Tail-Marker", std::string(5000, 'a') + "Tail-Marker",
       "Tail-Marker"},
  };
  int x = 40;
  for (const auto& c : cases) own.create(c.title, x += 40, 80);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json windows = waitForWindow(helper, c.listed, false);
    const Json* w = byTitle(windows, c.listed);
    ASSERT_TRUE(w) << windows.dump().substr(0, 2000);
    Json found = helper.call("window.get", {{"title", c.lookup}})["result"];
    EXPECT_EQ(found["handle"], (*w)["handle"]);
  }

  // Then focus, on the same desktop: exactly the window asked for comes forward, by its X id: not a
  // minimised sibling, not another window of the same program, and "verified" is true only when
  // that window is active and holds the keyboard.
  const Window keep = own.create("Keep Me", 300, 300);
  const Window sibling = own.create("Minimised Sibling", 340, 300);
  const Window delta = own.create("Delta", 380, 300);
  const Window epsilon = own.create("Epsilon", 420, 300);
  Json listed = waitForWindow(helper, "Epsilon", false);
  ASSERT_TRUE(byTitle(listed, "Keep Me")) << listed.dump() << desktop.run({"wmctrl", "-l"});
  own.minimise(sibling);
  ASSERT_TRUE(eventually([&] { return own.minimised(sibling); }));

  struct Target {
    const char* title;
    Window window;
  };
  const Target targets[] = {{"Keep Me", keep}, {"Delta", delta}, {"Epsilon", epsilon}, {"Keep Me", keep}};
  for (const auto& c : targets) {
    SCOPED_TRACE(c.title);
    Json focused = helper.call("window.focus", {{"title", c.title}})["result"];
    EXPECT_EQ(focused["window"]["handle"], c.window);
    EXPECT_EQ(focused["verified"], true) << focused.dump();
    EXPECT_EQ(own.inputFocus(), c.window);
    Json windows = helper.call("window.list")["result"]["windows"];
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows[0]["handle"], c.window) << windows.dump();
    EXPECT_EQ(byTitle(windows, "Minimised Sibling"), nullptr) << "the minimised sibling stays minimised";
    EXPECT_TRUE(own.minimised(sibling));
  }

  // The front window, focused again and again: every answer is true.
  int verified = 0;
  for (int i = 0; i < 50; ++i) verified += helper.call("window.focus", {{"handle", keep}})["result"]["verified"] == true;
  EXPECT_EQ(verified, 50);
  EXPECT_EQ(own.inputFocus(), keep);
}

}  // namespace
}  // namespace mirvane::e2e
