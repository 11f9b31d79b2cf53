// An application that stops answering (a stopped process) costs one call time-out per request,
// whatever the request reads of it, and is asked again by the next request.
#include <gtest/gtest.h>

#include "platform/fake/FakeDesktop.h"
#include "router/HelperRouter.h"
#include "rpc/HelperError.h"

namespace mirvane {
namespace {

using fake::FakeWindowServer;

struct FrozenDesk {
  fake::FakeDesktop desktop;
  HelperRouter router{desktop.platform()};

  FrozenDesk() {
    desktop.screens.setOneMainScreen(Rect{0, 0, 1920, 1080});
    desktop.windowServer.windows = {FakeWindowServer::window(100, 42, "Form", "Form", 0, 0, 800, 600)};
    desktop.workspace.apps = {{RunningApplication{42, "org.example.form", "Form"}}};
    desktop.workspace.frontPid = 42;
    auto& ax = desktop.accessibility;
    auto app = ax.addApplication(42, "Form");
    auto window = ax.addChild(app, "AXWindow", "Form");
    window->box(0, 0, 800, 600);
    for (int i = 0; i < 3; ++i) ax.addChild(window, "AXButton", "Button " + std::to_string(i))->box(10 + 100 * i, 10, 80, 20).pressable();
    ax.focused = window->children.front();
  }

  // Runs one request; its answer, or {"refused": message}.
  Json request(const std::string& method, Json params) {
    try {
      return router.dispatch(method, Params(std::move(params)));
    } catch (const HelperError& e) {
      return Json{{"refused", e.what()}};
    }
  }
};

TEST(UnansweringApplication, OneTimeOutPerRequestThenAskedAgain) {
  struct Case {
    const char* method;
    Json params;
    bool refused;  // with the reason, rather than an empty answer that says "no such element"
  };
  const Case cases[] = {
      {"ax.list", {{"pid", 42}}, true},
      {"ax.find", {{"pid", 42}, {"name", "Button"}}, true},
      {"ax.click", {{"pid", 42}, {"name", "Button 1"}}, true},
      {"ax.type", {{"pid", 42}, {"name", "Button 1"}, {"text", "x"}}, true},
      {"observation.snapshot", {{"x", 20}, {"y", 20}}, false},
      {"window.listChildren", {{"handle", 100}}, false},
      {"keyboard.type", {{"text", "x"}, {"method", "set_value"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    FrozenDesk d;
    auto& ax = d.desktop.accessibility;
    ax.frozenPids = {42};
    for (int round = 1; round <= 2; ++round) {
      int64_t before = d.desktop.clock.nowMicros();
      Json answer = d.request(c.method, c.params);
      EXPECT_EQ(answer.contains("refused"), c.refused) << answer.dump();
      if (c.refused) {
        EXPECT_NE(answer["refused"].get<std::string>().find("did not answer"), std::string::npos);
      }
      EXPECT_EQ(ax.timedOutCalls, round) << "one time-out in request " << round;
      EXPECT_GE(d.desktop.clock.nowMicros() - before, ax.callTimeoutMicros);
    }
    EXPECT_TRUE(ax.actions.empty()) << "nothing was pressed in a frozen application";
  }
}

TEST(UnansweringApplication, ThawedApplicationIsReadWhole) {
  FrozenDesk d;
  auto& ax = d.desktop.accessibility;
  ax.frozenPids = {42};
  Json buttons = {{"pid", 42}, {"controlType", "button"}};
  Json frozen = d.request("ax.list", buttons);
  ax.frozenPids.clear();
  Json thawed = d.request("ax.list", buttons);
  EXPECT_EQ(ax.timedOutCalls, 1);
  ASSERT_TRUE(thawed.contains("total")) << thawed.dump();
  EXPECT_EQ(thawed["total"], 3);
  EXPECT_TRUE(frozen.contains("refused"));
}

}  // namespace
}  // namespace mirvane
