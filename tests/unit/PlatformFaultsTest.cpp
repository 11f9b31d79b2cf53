// What the desktop could not do reaches the agent as an error, never as a pretended success.
#include <gtest/gtest.h>

#include <set>

#include "platform/fake/FakeDesktop.h"
#include "router/HelperRouter.h"
#include "rpc/HelperError.h"
#include "services/PlatformFaults.h"

namespace mirvane {
namespace {

class PlatformFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop.screens.setOneMainScreen(Rect{0, 0, 800, 600});
    desktop.screens.list[0].displayNumber = 0;
  }
  // "code message", or "(no error)".
  std::string errorOf(const std::string& method, Json params = Json::object()) {
    try {
      router.dispatch(method, Params(std::move(params)));
    } catch (const HelperError& e) {
      return std::to_string(e.code()) + " " + e.errorDescription();
    }
    return "(no error)";
  }

  fake::FakeDesktop desktop;
  HelperRouter router{desktop.platform()};
};

const std::string kNoDisplay =
    "1003 No display is available: the X server named by DISPLAY is not running or refuses the helper. "
    "Start the desktop session (or give the helper its DISPLAY), then retry.";
const std::string kLost =
    "1003 The connection to the display was lost during this request, so its outcome is unknown. "
    "Retry once the desktop is back.";

TEST_F(PlatformFaultsTest, PostingWithoutADisplayIsAnErrorNotOk) {
  desktop.events.noDisplay = true;
  struct Case {
    const char* method;
    Json params;
  };
  const Case cases[] = {
      {"mouse.move", {{"x", 10}, {"y", 10}, {"smooth", false}}},
      {"mouse.click", {{"x", 10}, {"y", 10}}},
      {"keyboard.press", {{"key", "a"}}},
      {"keyboard.hotkey", {{"keys", "Command+A"}}},
      {"keyboard.paste", Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(errorOf(c.method, c.params), kNoDisplay);
  }
  EXPECT_TRUE(desktop.events.events.empty());
  // What needs no display still answers.
  EXPECT_EQ(errorOf("hello"), "(no error)");
}

TEST_F(PlatformFaultsTest, ADisplayLostDuringTheRequestOverridesItsAnswer) {
  EXPECT_EQ(errorOf("window.list"), "(no error)");
  desktop.display.losing = true;
  // An empty window list, or an error of another kind, is not what the desktop holds.
  EXPECT_EQ(errorOf("window.list"), kLost);
  EXPECT_EQ(errorOf("window.get", {{"title", "Nowhere"}}), kLost);
  desktop.display.losing = false;
  EXPECT_EQ(errorOf("window.get", {{"title", "Nowhere"}}), "1002 Window not found");
  EXPECT_EQ(desktop.display.requests, 4) << "every request is watched";
}

TEST_F(PlatformFaultsTest, EachFaultHasItsOwnMessage) {
  const PlatformFault::Kind kinds[] = {PlatformFault::Kind::noDisplay, PlatformFault::Kind::displayLost,
                                       PlatformFault::Kind::clipboardOwnerSilent,
                                       PlatformFault::Kind::clipboardTooLarge, PlatformFault::Kind::clipboardFailed};
  std::set<std::string> messages;
  for (auto kind : kinds) {
    HelperError error = errorFor(kind);
    EXPECT_EQ(error.code(), 1003);
    messages.insert(error.errorDescription());
  }
  EXPECT_EQ(messages.size(), std::size(kinds));
  EXPECT_EQ(errorFor(PlatformFault::Kind::clipboardTooLarge).errorDescription(),
            "The clipboard holds more text than the helper reads (16 MB). Copy a smaller part.");
}

// Only a restarted accessibility bus is left to a helper process started afterwards: the other
// faults are the desktop's, which a fresh process would meet as well.
TEST_F(PlatformFaultsTest, OnlyARestartedBusIsAnsweredByAFreshProcess) {
  const PlatformFault::Kind kinds[] = {
      PlatformFault::Kind::noDisplay,       PlatformFault::Kind::displayLost,
      PlatformFault::Kind::clipboardOwnerSilent, PlatformFault::Kind::clipboardTooLarge,
      PlatformFault::Kind::clipboardFailed, PlatformFault::Kind::accessibilityUnreachable,
      PlatformFault::Kind::accessibilityBusRestarted, PlatformFault::Kind::browserNotAnswering};
  for (auto kind : kinds) {
    EXPECT_EQ(errorFor(kind).answeredByFreshProcess(), kind == PlatformFault::Kind::accessibilityBusRestarted)
        << errorFor(kind).errorDescription();
  }
}

}  // namespace
}  // namespace mirvane
