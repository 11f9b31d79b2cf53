// Mouse and key sequences of InputService on the fake desktop: events, positions and pauses on
// virtual time.
#include "services/InputService.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "platform/fake/FakeDesktop.h"
#include "router/HelperRouter.h"
#include "rpc/HelperError.h"
#include "services/KeyCodes.h"

namespace mirvane {
namespace {

using fake::PostedEvent;

class InputServiceTest : public ::testing::Test {
 protected:
  InputServiceTest() {
    ScreenInfo primary;
    primary.frame = Rect{0, 0, 1920, 1080};
    desktop.screens.list = {primary};
  }

  // Puts the pointer at a top-left point (the fake keeps it in the bottom-left space).
  void pointerAt(double x, double y) { desktop.screens.mouse = Point{x, 1080 - y}; }

  std::vector<PostedEvent> mouseEvents(MouseEventType type) const {
    std::vector<PostedEvent> out;
    for (const auto& e : desktop.events.events) {
      if (e.kind == PostedEvent::Kind::mouse && e.mouseType == type) out.push_back(e);
    }
    return out;
  }

  // The pointer methods through their rows, which read the request and hold the defaults.
  void run(const std::string& method, Json params) { router.dispatch(method, Params(std::move(params))); }

  fake::FakeDesktop desktop;
  InputService input{desktop.platform()};
  HelperRouter router{desktop.platform()};
};

std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const HelperError& e) {
    return e.errorDescription();
  }
  return "(no error)";
}

// ---- pointer position --------------------------------------------------------------------------

TEST_F(InputServiceTest, PositionIsConvertedToTopLeftSpaceWithHalvesAwayFromZero) {
  desktop.screens.mouse = Point{10.5, 1080 - 20.5};
  EXPECT_EQ(input.mousePosition().toJson(), Json::parse(R"({"x": 11, "y": 21})"));
  // With no display attached, y is the negated bottom-left y.
  desktop.screens.list.clear();
  desktop.screens.mouse = Point{-2.5, 40};
  EXPECT_EQ(input.mousePosition().toJson(), Json::parse(R"({"x": -3, "y": -40})"));
}

// ---- moves -------------------------------------------------------------------------------------

TEST_F(InputServiceTest, InstantMoveAndShortMovePostOneEventWithoutPause) {
  run("mouse.move", Json({{"x", 700}, {"y", 500}, {"smooth", false}}));
  pointerAt(100, 100);
  run("mouse.move", Json({{"x", 101}, {"y", 101}}));  // 1.41 points: below the easing threshold
  ASSERT_EQ(desktop.events.events.size(), 2u);
  EXPECT_EQ(desktop.events.events[0].x, 700);
  EXPECT_EQ(desktop.events.events[0].y, 500);
  EXPECT_EQ(desktop.events.events[1].x, 101);
  EXPECT_EQ(desktop.events.events[1].mouseType, MouseEventType::mouseMoved);
  EXPECT_FALSE(desktop.events.events[1].clickState.has_value());
  EXPECT_TRUE(desktop.clock.sleeps().empty());
}

struct EasedCase {
  const char* name;
  int64_t toX;
  std::optional<int64_t> durationMs;
  int64_t steps;
  int64_t pauseMicros;
};

TEST_F(InputServiceTest, EasedMoveStepsAndPauses) {
  const EasedCase cases[] = {
      {"durationMs -5 runs as 1 ms", 500, -5, 12, 83},
      {"automatic over 100 points", 100, std::nullopt, 18, 16666},
      {"automatic over 1000 points", 1000, 0, 28, 16071},
      {"automatic over 5000 points", 5000, std::nullopt, 62, 16129},
      {"explicit 5000 ms is capped at 64 steps", 300, 5000, 64, 78125},
      {"a huge duration is held to one minute", 300, std::numeric_limits<int64_t>::max(), 64, 937500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.events.events.clear();
    desktop.clock.clearSleeps();
    pointerAt(0, 200);
    Json p = {{"x", c.toX}, {"y", 200}};
    if (c.durationMs) p["durationMs"] = *c.durationMs;
    run("mouse.move", Json(p));

    const auto& events = desktop.events.events;
    ASSERT_EQ(int64_t(events.size()), c.steps + 1);
    ASSERT_EQ(int64_t(desktop.clock.sleeps().size()), c.steps);
    for (const auto& sleep : desktop.clock.sleeps()) EXPECT_EQ(sleep.durationMicros, c.pauseMicros);
    // Eased path: halfway in time is halfway in space; the last step and the final event hit the target.
    EXPECT_EQ(events[size_t(c.steps / 2 - 1)].x, double(c.toX / 2));
    EXPECT_EQ(events[size_t(c.steps - 1)].x, double(c.toX));
    EXPECT_EQ(events.back().x, double(c.toX));
    EXPECT_EQ(events.back().y, 200);
    EXPECT_EQ(events.back().atMicros - events.front().atMicros, c.steps * c.pauseMicros);
    EXPECT_EQ(events[events.size() - 2].atMicros + c.pauseMicros, events.back().atMicros);
  }
}

TEST_F(InputServiceTest, EasedPathStartsSlowlyAndIsTruncatedTowardZero) {
  pointerAt(100, 100);
  run("mouse.move", Json({{"x", 0}, {"y", 200}}));  // 141 points: 300 ms, 18 steps
  const auto& first = desktop.events.events.front();
  // t = 1/18: e = 2/324, so 100 - 0.617 = 99.38 and 100 + 0.617 = 100.62, both truncated.
  EXPECT_EQ(first.x, 99);
  EXPECT_EQ(first.y, 100);
}

TEST_F(InputServiceTest, HugeCoordinatesAreClampedWithoutOverflow) {
  pointerAt(0, 0);
  run("mouse.move", Json({{"x", std::numeric_limits<int64_t>::max()}, {"y", std::numeric_limits<int64_t>::min()},
                          {"smooth", false}}));
  ASSERT_EQ(desktop.events.events.size(), 1u);
  EXPECT_EQ(desktop.events.events[0].x, double(std::numeric_limits<int32_t>::max()));
  EXPECT_EQ(desktop.events.events[0].y, double(std::numeric_limits<int32_t>::min()));
  desktop.events.events.clear();
  pointerAt(-1000, 0);
  run("mouse.move", Json({{"x", 1e300}, {"y", 0}}));  // an eased move over 2^31 points: 1 s, 62 steps
  EXPECT_EQ(desktop.events.events.size(), 63u);
  EXPECT_EQ(desktop.events.events.back().x, double(std::numeric_limits<int32_t>::max()));
}

// ---- clicks ------------------------------------------------------------------------------------

TEST_F(InputServiceTest, ClickWithoutBothCoordinatesClicksWherePointerIs) {
  pointerAt(40, 50);
  run("mouse.click", Json({{"x", 500}}));
  const auto& events = desktop.events.events;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].mouseType, MouseEventType::leftMouseDown);
  EXPECT_EQ(events[1].mouseType, MouseEventType::leftMouseUp);
  for (const auto& e : events) {
    EXPECT_EQ(e.x, 40);
    EXPECT_EQ(e.y, 50);
    EXPECT_EQ(e.button, MouseButton::left);
    EXPECT_EQ(e.clickState, 1);
    EXPECT_EQ(e.target, EventTarget::hidTap());
  }
  EXPECT_EQ(events[1].atMicros - events[0].atMicros, 30'000);
}

TEST_F(InputServiceTest, ClickWithCoordinatesEasesThereFirst) {
  pointerAt(0, 0);
  run("mouse.click", Json({{"x", 300}, {"y", 400}}));  // 500 points: 300 ms, 18 steps
  auto moves = mouseEvents(MouseEventType::mouseMoved);
  EXPECT_EQ(moves.size(), 19u);
  auto downs = mouseEvents(MouseEventType::leftMouseDown);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].x, 300);
  EXPECT_EQ(downs[0].y, 400);
  EXPECT_EQ(downs[0].atMicros, 18 * 16666);
}

struct ClickCase {
  const char* name;
  Json params;
  std::vector<std::pair<MouseEventType, int64_t>> events;  // type and click state
  std::vector<int64_t> sleepsMicros;
};

TEST_F(InputServiceTest, ClickActionsAndButtonsIgnoreCase) {
  using T = MouseEventType;
  const ClickCase cases[] = {
      {"right double click in mixed case", {{"button", "RIGHT"}, {"action", "DoubleClick"}},
       {{T::rightMouseDown, 1}, {T::rightMouseUp, 1}, {T::rightMouseDown, 2}, {T::rightMouseUp, 2}}, {40'000}},
      {"unknown action is a click", {{"action", "drag"}}, {{T::leftMouseDown, 1}, {T::leftMouseUp, 1}}, {30'000}},
      {"unknown button is the left one", {{"button", "middle"}}, {{T::leftMouseDown, 1}, {T::leftMouseUp, 1}},
       {30'000}},
      {"down", {{"action", "Down"}}, {{T::leftMouseDown, 1}}, {}},
      {"up", {{"button", "right"}, {"action", "up"}}, {{T::rightMouseUp, 1}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.events.events.clear();
    desktop.clock.clearSleeps();
    run("mouse.click", Json(c.params));
    ASSERT_EQ(desktop.events.events.size(), c.events.size());
    for (size_t i = 0; i < c.events.size(); ++i) {
      EXPECT_EQ(desktop.events.events[i].mouseType, c.events[i].first);
      EXPECT_EQ(desktop.events.events[i].clickState, c.events[i].second);
    }
    std::vector<int64_t> sleeps;
    for (const auto& s : desktop.clock.sleeps()) sleeps.push_back(s.durationMicros);
    EXPECT_EQ(sleeps, c.sleepsMicros);
  }
  // The right button events name the right button.
  run("mouse.click", Json({{"button", "Right"}}));
  EXPECT_EQ(desktop.events.events.back().button, MouseButton::right);
}

// ---- drags and scrolls -------------------------------------------------------------------------

TEST_F(InputServiceTest, DragDurationsGiveStepsAndPauses) {
  struct Case {
    int64_t durationMs;
    size_t drags;
    int64_t pauseMicros;
  };
  for (const Case& c : {Case{10, 8, 6250}, Case{1600, 100, 16000}, Case{-7, 8, 6250}}) {
    SCOPED_TRACE(c.durationMs);
    desktop.events.events.clear();
    desktop.clock.clearSleeps();
    run("mouse.drag", Json({{"fromX", 10}, {"fromY", 20}, {"toX", 170}, {"toY", 100}, {"durationMs", c.durationMs}}));
    const auto& events = desktop.events.events;
    ASSERT_EQ(events.size(), c.drags + 3);
    EXPECT_EQ(events[0].mouseType, MouseEventType::mouseMoved);
    EXPECT_EQ(events[1].mouseType, MouseEventType::leftMouseDown);
    EXPECT_EQ(events[1].atMicros, events[0].atMicros);
    EXPECT_EQ(events[1].clickState, 1);
    EXPECT_EQ(mouseEvents(MouseEventType::leftMouseDragged).size(), c.drags);
    // Linear path: the first drag step is 1/steps of the way.
    EXPECT_EQ(events[2].x, double(10 + 160 / int64_t(c.drags)));
    EXPECT_EQ(events.back().mouseType, MouseEventType::leftMouseUp);
    EXPECT_EQ(events.back().x, 170);
    EXPECT_EQ(events.back().y, 100);
    for (const auto& s : desktop.clock.sleeps()) EXPECT_EQ(s.durationMicros, c.pauseMicros);
    EXPECT_EQ(desktop.clock.sleeps().size(), c.drags);
  }
}

TEST_F(InputServiceTest, DragDefaultsAndHugeDuration) {
  run("mouse.drag", Json(Json::object()));  // 300 ms: 18 steps
  EXPECT_EQ(mouseEvents(MouseEventType::leftMouseDragged).size(), 18u);
  desktop.events.events.clear();
  run("mouse.drag", Json({{"toX", 5}, {"durationMs", 1e18}}));  // held to one minute
  EXPECT_EQ(mouseEvents(MouseEventType::leftMouseDragged).size(), 60'000u / 16);
}

TEST_F(InputServiceTest, ScrollMovesOnlyWithBothCoordinatesAndKeepsTheSign) {
  run("mouse.scroll", Json({{"delta", -3}, {"x", 5}}));
  ASSERT_EQ(desktop.events.events.size(), 1u);
  EXPECT_EQ(desktop.events.events[0].kind, PostedEvent::Kind::scroll);
  EXPECT_EQ(desktop.events.events[0].scrollLines, -3);

  run("mouse.scroll", Json({{"delta", 7}, {"x", 5}, {"y", 6}}));
  ASSERT_EQ(desktop.events.events.size(), 3u);
  EXPECT_EQ(desktop.events.events[1].mouseType, MouseEventType::mouseMoved);
  EXPECT_EQ(desktop.events.events[1].x, 5);
  EXPECT_EQ(desktop.events.events[2].scrollLines, 7);

  // Deltas beyond 32 bits are held to the wheel's range.
  run("mouse.scroll", Json({{"delta", 1e12}}));
  run("mouse.scroll", Json({{"delta", -1e12}}));
  EXPECT_EQ(desktop.events.events[3].scrollLines, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(desktop.events.events[4].scrollLines, std::numeric_limits<int32_t>::min());
  EXPECT_TRUE(desktop.clock.sleeps().empty());
}

// ---- keys --------------------------------------------------------------------------------------

TEST(KeyCodesTest, TableHasExactlyTheNamesLowercaseAndUnique) {
  std::set<std::string_view> names;
  for (const auto& row : keycodes::table()) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    for (char ch : row.name) EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << row.name;
  }
  EXPECT_EQ(names.size(), 87u);
  EXPECT_EQ(keycodes::find("\\"), 42);
  EXPECT_EQ(keycodes::find("enter"), 36);
  EXPECT_EQ(keycodes::find("delete"), 51);
  EXPECT_EQ(keycodes::find("f3"), 99);
  for (const char* absent : {"home", "end", "cmd", "ctrl", "alt", "f13", "pageup", "forwarddelete", "keypad0"}) {
    EXPECT_FALSE(keycodes::find(absent).has_value()) << absent;
  }
}

TEST_F(InputServiceTest, PressCarriesTheCharacterOfOneCharacterNames) {
  struct Case {
    std::string key;
    uint16_t code;
    std::string characters;
  };
  for (const Case& c : {Case{"A", 0, "A"}, Case{"Return", 36, ""}, Case{"=", 24, "="}, Case{"F1", 122, ""}}) {
    SCOPED_TRACE(c.key);
    desktop.events.events.clear();
    EXPECT_EQ(input.keyPress(c.key), (Json{{"ok", true}, {"posted", true}, {"key", c.key}}));
    const auto& events = desktop.events.events;
    ASSERT_EQ(events.size(), 2u);
    for (const auto& e : events) {
      EXPECT_EQ(e.keyCode, c.code);
      EXPECT_EQ(e.characters, c.characters);
      EXPECT_EQ(e.flags, 0u);
      EXPECT_EQ(e.source, EventSourceState::hidSystem);
      EXPECT_EQ(e.target, EventTarget::hidTap());
    }
    EXPECT_TRUE(events[0].down);
    EXPECT_FALSE(events[1].down);
    EXPECT_EQ(events[1].atMicros - events[0].atMicros, 20'000);
  }
}

TEST_F(InputServiceTest, UnknownKeyIsRefusedBeforeAnythingIsPosted) {
  EXPECT_EQ(errorOf([&] { input.keyPress("Home"); }), "Unknown key 'Home'");
  EXPECT_EQ(errorOf([&] { input.keyEvent("PageUp", true); }), "Unknown key 'PageUp'");
  EXPECT_TRUE(desktop.events.events.empty());
  EXPECT_TRUE(desktop.clock.sleeps().empty());
}

TEST_F(InputServiceTest, SingleKeyEventsPostOneEventWithoutPause) {
  input.keyEvent("Shift", true);
  input.keyEvent("x", false);
  const auto& events = desktop.events.events;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].keyCode, 56);
  EXPECT_TRUE(events[0].down);
  EXPECT_EQ(events[0].characters, "");
  EXPECT_EQ(events[1].keyCode, 7);
  EXPECT_FALSE(events[1].down);
  EXPECT_EQ(events[1].characters, "x");
  EXPECT_TRUE(desktop.clock.sleeps().empty());
}

struct HotkeyCase {
  const char* keys;
  uint16_t code;
  uint64_t flags;
};

TEST_F(InputServiceTest, HotkeyChordsSplitTrimAndCombineFlags) {
  using namespace eventflags;
  desktop.workspace.apps = {{RunningApplication{4242, std::nullopt, std::nullopt}}};
  desktop.workspace.frontPid = 4242;
  const HotkeyCase cases[] = {
      {"Command+Shift+K", 40, kCommand | kShift},
      {" cmd , v ", 9, kCommand},
      {"ctrl,alt,delete", 51, kControl | kOption},
      {"meta+option+control+Return", 36, kCommand | kOption | kControl},
      {"hyper+k", 40, 0},
      {"shift", 56, 0},
      {"cmd+cmd++a", 0, kCommand},
      {"\tshift\t+\tcomma", 43, kShift},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    desktop.events.events.clear();
    input.hotkey(c.keys);
    const auto& events = desktop.events.events;
    ASSERT_EQ(events.size(), 2u);  // no separate modifier key events
    for (const auto& e : events) {
      EXPECT_EQ(e.keyCode, c.code);
      EXPECT_EQ(e.flags, c.flags);
      EXPECT_EQ(e.characters, "");
      EXPECT_EQ(e.source, EventSourceState::combinedSession);
      EXPECT_EQ(e.target, EventTarget::process(4242));
    }
    EXPECT_TRUE(events[0].down);
    EXPECT_FALSE(events[1].down);
    EXPECT_EQ(events[1].atMicros - events[0].atMicros, 20'000);
  }
}

TEST_F(InputServiceTest, HotkeyGoesToTheSessionWithoutAFrontmostApplication) {
  input.hotkey("cmd+v");
  ASSERT_EQ(desktop.events.events.size(), 2u);
  EXPECT_EQ(desktop.events.events[0].target, EventTarget::sessionTap());
  desktop.workspace.apps = {{RunningApplication{0, std::nullopt, std::nullopt}}};
  desktop.workspace.frontPid = 0;
  input.hotkey("cmd+v");
  EXPECT_EQ(desktop.events.events[2].target, EventTarget::sessionTap());
}

TEST_F(InputServiceTest, HotkeyRefusals) {
  EXPECT_EQ(errorOf([&] { input.hotkey("+"); }), "keys required");
  EXPECT_EQ(errorOf([&] { input.hotkey(""); }), "keys required");
  EXPECT_EQ(errorOf([&] { input.hotkey(" , + \t"); }), "keys required");
  EXPECT_EQ(errorOf([&] { input.hotkey("cmd+ foo "); }), "Unknown key 'foo'");
  // A line break is not trimmed, so it stays part of the key's name.
  EXPECT_EQ(errorOf([&] { input.hotkey("cmd+v\n"); }), "Unknown key 'v\n'");
  EXPECT_TRUE(desktop.events.events.empty());
  EXPECT_TRUE(desktop.clock.sleeps().empty());
}

// Events that did not go out are an error, never ok or "posted": on a display without synthetic
// input, and for a key no key of the keyboard produces.
TEST_F(InputServiceTest, EventsThatDidNotGoOutAreErrors) {
  const std::string noInjection =
      "The display offers no synthetic input, so nothing was posted. Enable input injection on the display "
      "(the X server's XTest extension), then retry.";
  desktop.events.noInjection = true;
  struct Case {
    const char* method;
    Json params;
  } cases[] = {
      {"mouse.move", {{"x", 5}, {"y", 5}, {"smooth", false}}},
      {"mouse.click", Json::object()},
      {"mouse.drag", {{"toX", 50}}},
      {"mouse.scroll", {{"delta", 3}}},
      {"keyboard.keyDown", {{"key", "a"}}},
      {"keyboard.press", {{"key", "return"}}},
      {"keyboard.hotkey", {{"keys", "cmd+a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(errorOf([&] { router.dispatch(c.method, Params(c.params)); }), noInjection);
  }
  EXPECT_TRUE(desktop.events.events.empty());

  desktop.events.noInjection = false;
  desktop.events.missingKeys = {keycodes::find("return").value()};
  desktop.events.missingCharacters = {"q"};
  EXPECT_EQ(errorOf([&] { input.keyPress("return"); }), "No key of the keyboard types 'return', so it was not pressed.");
  EXPECT_EQ(errorOf([&] { input.keyPress("q"); }), "No key of the keyboard types 'q', so it was not pressed.");
  EXPECT_EQ(errorOf([&] { input.hotkey("cmd+return"); }),
            "No key of the keyboard types 'return', so it was not pressed.");
  EXPECT_TRUE(desktop.events.events.empty());
  EXPECT_EQ(input.keyPress("a")["posted"], true);
  EXPECT_EQ(desktop.events.events.size(), 2u);
}

// ---- keyboard state ----------------------------------------------------------------------------

TEST_F(InputServiceTest, KeyboardStateReportsCapsLockAndSecureInput) {
  EXPECT_EQ(input.keyboardState(), Json::parse(R"({"capsLock": false, "secureInput": false})"));
  desktop.events.capsLock = true;
  desktop.accessibility.secureInput = true;
  EXPECT_EQ(input.keyboardState(), Json::parse(R"({"capsLock": true, "secureInput": true})"));
}

TEST_F(InputServiceTest, SyncCapsPressesCapsLockOnlyWhenTheHardwareStateDiffers) {
  struct Case {
    const char* name;
    bool hardwareOn;
    bool wanted;
    bool pressed;
  };
  const Case cases[] = {
      {"on, wanted off", true, false, true},
      {"off, wanted off", false, false, false},
      {"off, wanted on", false, true, true},
      {"on, wanted on", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.events.events.clear();
    // The session's view disagrees with the hardware: the hardware decides.
    desktop.events.capsLock = !c.hardwareOn;
    desktop.events.hidCapsLock = c.hardwareOn;
    input.syncCaps(c.wanted);
    if (c.pressed) {
      ASSERT_EQ(desktop.events.events.size(), 2u);
      EXPECT_EQ(desktop.events.events[0].keyCode, keycodes::kCapsLock);
      EXPECT_EQ(desktop.events.events[0].characters, "");
      EXPECT_EQ(desktop.events.events[1].atMicros - desktop.events.events[0].atMicros, 20'000);
    } else {
      EXPECT_TRUE(desktop.events.events.empty());
    }
  }
}

}  // namespace
}  // namespace mirvane
