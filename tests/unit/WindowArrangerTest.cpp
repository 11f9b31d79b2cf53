// Closing, moving, sizing, minimising, maximising and restoring windows through their methods, on
// the fake desktop: each answer is what the window server shows afterwards.
#include "services/WindowArranger.h"

#include <gtest/gtest.h>

#include "platform/fake/FakeDesktop.h"
#include "router/HelperRouter.h"
#include "rpc/HelperError.h"

namespace mirvane {
namespace {

using fake::FakeWindowServer;

class WindowArrangerTest : public ::testing::Test {
 protected:
  fake::FakeDesktop desktop;
  HelperRouter router{desktop.platform(), Audience::agent};

  void SetUp() override {
    desktop.windowServer.windows = {FakeWindowServer::window(7, 40, "Editor", "notes.txt - Editor", 100, 80, 640, 480),
                                    FakeWindowServer::window(9, 41, "Terminal", "shell", 300, 300, 500, 300)};
  }
  Json call(const std::string& method, Json params) { return router.dispatch(method, Params(std::move(params))); }
  std::vector<int64_t> listedHandles() {
    std::vector<int64_t> handles;
    const Json listed = call("window.list", Json::object());
    for (const auto& w : listed["windows"]) handles.push_back(w["handle"]);
    return handles;
  }
  Json bounds(int64_t left, int64_t top, int64_t width, int64_t height) {
    return Box{left, top, width, height}.toJson();
  }
};

TEST_F(WindowArrangerTest, EachRequestAnswersTheStateTheWindowReached) {
  Json moved = call("window.move", {{"title", "notes"}, {"x", 20}, {"y", 30}});
  EXPECT_EQ(moved["verified"], true);
  EXPECT_EQ(moved["bounds"], bounds(20, 30, 640, 480));  // the size kept

  Json resized = call("window.resize", {{"handle", 7}, {"width", 800}, {"height", 600}});
  EXPECT_EQ(resized["verified"], true);
  EXPECT_EQ(resized["bounds"], bounds(20, 30, 800, 600));  // the corner kept
  EXPECT_EQ(call("window.get", {{"handle", 7}})["windowRect"], bounds(20, 30, 800, 600));

  Json maximized = call("window.maximize", {{"pid", 40}});
  EXPECT_EQ(maximized["verified"], true);
  EXPECT_EQ(maximized["maximized"], true);
  EXPECT_EQ(maximized["bounds"], bounds(0, 0, 1920, 1050));

  Json minimized = call("window.minimize", {{"handle", 7}});
  EXPECT_EQ(minimized["verified"], true);
  EXPECT_EQ(minimized["minimized"], true);
  EXPECT_EQ(listedHandles(), (std::vector<int64_t>{9}));  // off the screen's list, yet its handle names it

  Json restored = call("window.restore", {{"handle", 7}});
  EXPECT_EQ(restored["verified"], true);
  EXPECT_EQ(restored["minimized"], false);
  EXPECT_EQ(restored["maximized"], false);
  EXPECT_EQ(restored["bounds"], bounds(20, 30, 800, 600));  // the size before maximising
  EXPECT_EQ(listedHandles(), (std::vector<int64_t>{7, 9}));

  Json closed = call("window.close", {{"title", "shell"}});
  EXPECT_EQ(closed["verified"], true);
  EXPECT_EQ(closed["open"], false);
  EXPECT_TRUE(closed["bounds"].is_null());
  EXPECT_EQ(listedHandles(), (std::vector<int64_t>{7}));
  EXPECT_EQ(desktop.windowServer.requests,
            (std::vector<std::string>{"frame 7", "frame 7", "maximize 7", "minimize 7", "restore 7", "close 9"}));
}

TEST_F(WindowArrangerTest, AWindowThatRefusesIsReportedUnverifiedAfterABoundedWait) {
  // A save prompt keeps an editor open; a fixed-size window keeps its size.
  desktop.windowServer.refusesRequests = true;
  struct Case {
    const char* method;
    Json params;
    const char* noteWord;
  };
  const Case cases[] = {
      {"window.close", {{"handle", 7}}, "save"},
      {"window.move", {{"handle", 7}, {"x", 5}, {"y", 5}}, "restore"},
      {"window.resize", {{"handle", 7}, {"width", 90}, {"height", 90}}, "steps"},
      {"window.minimize", {{"handle", 7}}, "minimise"},
      {"window.maximize", {{"handle", 7}}, "refused"},
  };
  for (const auto& c : cases) {
    const int64_t before = desktop.clock.nowMicros();
    Json answer = call(c.method, c.params);
    EXPECT_EQ(answer["verified"], false) << c.method;
    EXPECT_EQ(answer["open"], true) << c.method;
    EXPECT_EQ(answer["bounds"], bounds(100, 80, 640, 480)) << c.method;
    EXPECT_NE(answer["note"].get<std::string>().find(c.noteWord), std::string::npos) << c.method;
    EXPECT_EQ(desktop.clock.nowMicros() - before, 2'000'000) << c.method;
  }
}

TEST_F(WindowArrangerTest, BadArgumentsAndMissingWindowsAreErrors) {
  auto codeOf = [&](const std::string& method, Json params) {
    try {
      call(method, std::move(params));
    } catch (const HelperError& e) {
      return e.code();
    }
    return 0;
  };
  EXPECT_EQ(codeOf("window.close", {{"handle", 12345}}), 1002);
  EXPECT_EQ(codeOf("window.minimize", {{"title", "no such window"}}), 1002);
  EXPECT_EQ(codeOf("window.resize", {{"handle", 7}, {"width", 0}, {"height", 100}}), -32602);
  EXPECT_EQ(codeOf("window.move", {{"handle", 7}, {"x", 10}}), -32602);
  EXPECT_TRUE(desktop.windowServer.requests.empty());
}

}  // namespace
}  // namespace mirvane
