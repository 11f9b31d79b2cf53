// The clipboard methods and the input rows of the method table, through the router on the fake desktop.
#include <gtest/gtest.h>

#include "platform/fake/FakeDesktop.h"
#include "router/HelperRouter.h"
#include "rpc/HelperError.h"

namespace mirvane {
namespace {

class ClipboardRouterTest : public ::testing::Test {
 protected:
  Json call(const std::string& method, Json params = Json::object()) {
    return router.dispatch(method, Params(std::move(params)));
  }
  std::string errorOf(const std::string& method, Json params = Json::object()) {
    try {
      call(method, std::move(params));
    } catch (const HelperError& e) {
      return std::to_string(e.code()) + " " + e.errorDescription();
    }
    return "(no error)";
  }

  fake::FakeDesktop desktop;
  HelperRouter router{desktop.platform()};
};

TEST_F(ClipboardRouterTest, SetAndGetText) {
  EXPECT_EQ(call("clipboard.setText", {{"text", "naïve 한글 ✓"}}), Json::parse(R"({"ok": true})"));
  EXPECT_EQ(call("clipboard.getText"), (Json{{"text", "naïve 한글 ✓"}}));
  // An empty string is text too.
  call("clipboard.setText", {{"text", ""}});
  EXPECT_EQ(call("clipboard.getText"), Json::parse(R"({"text": ""})"));
  // Another application copied only an image: no text.
  desktop.pasteboard.text.reset();
  EXPECT_EQ(call("clipboard.getText"), Json::parse(R"({"text": null})"));
  // A refused write is an error, never ok.
  desktop.pasteboard.refuseWrites = true;
  EXPECT_EQ(errorOf("clipboard.setText", {{"text", "x"}}),
            "1003 The clipboard could not be taken: another application holds on to it. Retry.");
}

TEST_F(ClipboardRouterTest, SetTextNeedsAStringText) {
  EXPECT_EQ(errorOf("clipboard.setText"), "-32602 Missing string param 'text'");
  EXPECT_EQ(errorOf("clipboard.setText", {{"text", 5}}), "-32602 Missing string param 'text'");
}

TEST_F(ClipboardRouterTest, PasteSendsCommandVAndKeepsOrReplacesTheText) {
  desktop.pasteboard.text = "before";
  desktop.workspace.apps = {{RunningApplication{77, std::nullopt, std::nullopt}}};
  desktop.workspace.frontPid = 77;
  EXPECT_EQ(call("keyboard.paste", {{"text", 12}}), Json::parse(R"({"ok": true})"));  // not a string: ignored
  EXPECT_EQ(desktop.pasteboard.text, "before");
  const auto& events = desktop.events.events;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].keyCode, 9);
  EXPECT_EQ(events[0].flags, eventflags::kCommand);
  EXPECT_EQ(events[0].target, EventTarget::process(77));

  call("keyboard.paste", {{"text", "after"}});
  EXPECT_EQ(desktop.pasteboard.text, "after");
  EXPECT_EQ(events.size(), 4u);
}

TEST_F(ClipboardRouterTest, KeyboardRowsReadTheirParameters) {
  EXPECT_EQ(errorOf("keyboard.press"), "-32602 Missing string param 'key'");
  EXPECT_EQ(errorOf("keyboard.keyDown", {{"key", true}}), "-32602 Missing string param 'key'");
  EXPECT_EQ(errorOf("keyboard.hotkey", {{"key", "cmd+v"}}), "-32602 Missing string param 'keys'");
  EXPECT_EQ(errorOf("keyboard.press", {{"key", "Home"}}), "-32602 Unknown key 'Home'");
  EXPECT_TRUE(desktop.events.events.empty());

  EXPECT_EQ(call("keyboard.press", {{"key", "a"}}), Json::parse(R"({"ok": true, "posted": true, "key": "a"})"));
  EXPECT_EQ(call("keyboard.keyUp", {{"key", "a"}}), Json::parse(R"({"ok": true})"));
  EXPECT_EQ(call("keyboard.hotkey", {{"keys", "cmd+a"}}), Json::parse(R"({"ok": true})"));
  EXPECT_EQ(desktop.events.events.size(), 5u);

  EXPECT_EQ(call("keyboard.syncHangul", {{"korean", 1}}),
            Json::parse(R"({"ok": true, "korean": true, "note": "best-effort"})"));
  EXPECT_EQ(call("keyboard.syncHangul"), Json::parse(R"({"ok": true, "korean": false, "note": "best-effort"})"));
  EXPECT_EQ(desktop.events.events.size(), 5u);

  // syncCaps with "enabled" absent turns Caps Lock off when it is on.
  desktop.events.capsLock = true;
  EXPECT_EQ(call("keyboard.syncCaps", {{"enabled", "yes"}}), Json::parse(R"({"ok": true})"));
  EXPECT_FALSE(desktop.events.capsLock);
  EXPECT_EQ(call("keyboard.getState"), Json::parse(R"({"capsLock": false, "secureInput": false})"));
}

TEST_F(ClipboardRouterTest, MouseRowsAnswerOkAndPosition) {
  ScreenInfo primary;
  primary.frame = Rect{0, 0, 800, 600};
  desktop.screens.list = {primary};
  EXPECT_EQ(call("mouse.move", {{"x", 12}, {"y", 34}, {"smooth", false}}), Json::parse(R"({"ok": true})"));
  EXPECT_EQ(call("mouse.getPosition"), Json::parse(R"({"x": 12, "y": 34})"));
  EXPECT_EQ(call("mouse.click"), Json::parse(R"({"ok": true})"));
  EXPECT_EQ(call("mouse.drag", {{"toX", "9"}}), Json::parse(R"({"ok": true})"));
  EXPECT_EQ(call("mouse.scroll", {{"delta", 2}}), Json::parse(R"({"ok": true})"));
}

}  // namespace
}  // namespace mirvane
