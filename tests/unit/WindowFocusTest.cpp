// Window focus and browser window finding, on the fake desktop and its virtual clock.
#include <gtest/gtest.h>

#include "platform/fake/FakeDesktop.h"
#include "rpc/HelperError.h"
#include "services/WindowService.h"

namespace mirvane {
namespace {

using fake::FakeWindowServer;
using fake::FakeWorkspace;

constexpr int32_t kEditor = 100;
constexpr int32_t kOther = 200;

class WindowFocusTest : public ::testing::Test {
 protected:
  fake::FakeDesktop desktop;
  WindowService service{desktop.platform()};

  void SetUp() override {
    desktop.windowServer.windows = {FakeWindowServer::window(1, kOther, "Other", "Other doc", 0, 0, 800, 600),
                                     FakeWindowServer::window(2, kEditor, "Editor", "Report", 50, 50, 800, 600)};
    desktop.workspace.apps = {FakeWorkspace::App{{kEditor, "com.example.editor", "Editor"}},
                              FakeWorkspace::App{{kOther, "com.example.other", "Other"}}};
    desktop.workspace.frontPid = kOther;
    desktop.workspace.frontWindow = 1;
  }

  FakeWorkspace::App& editor() { return desktop.workspace.apps[0]; }

  std::vector<int64_t> sleepsMs() const {
    std::vector<int64_t> ms;
    for (const auto& s : desktop.clock.sleeps()) ms.push_back(s.durationMicros / 1000);
    return ms;
  }
};

TEST_F(WindowFocusTest, ActivationThatWorksAtOnceNeedsNoWaitAndNoFallback) {
  FocusResult result = service.focus(std::nullopt, "report", std::nullopt);
  EXPECT_TRUE(result.verified);
  EXPECT_EQ(result.window.handle, 2);
  EXPECT_FALSE(result.window.isForeground) << "the record as looked up before focusing";
  ASSERT_EQ(desktop.workspace.windowActivations.size(), 1u);
  EXPECT_EQ(desktop.workspace.windowActivations[0].number, 2);
  EXPECT_TRUE(desktop.workspace.activations.empty()) << "the owner's other windows are left alone";
  EXPECT_TRUE(desktop.clock.sleeps().empty());
  EXPECT_TRUE(desktop.workspace.openings.empty());
  Json json = result.toJson();
  EXPECT_EQ(json["attempted"], true);
  EXPECT_EQ(json["verified"], true);
  EXPECT_EQ(json["window"]["title"], "Report");
}

TEST_F(WindowFocusTest, OnlyTheRequestedWindowOfTheOwnerComesForwardAndVerifiedSaysWhichIsFront) {
  desktop.windowServer.windows.push_back(FakeWindowServer::window(3, kEditor, "Editor", "Notes", 90, 90, 400, 300));
  FocusResult result = service.focus(std::nullopt, std::nullopt, 3);
  EXPECT_TRUE(result.verified);
  EXPECT_EQ(desktop.workspace.frontWindow, 3);
  ASSERT_EQ(desktop.workspace.windowActivations.size(), 1u);
  EXPECT_EQ(desktop.workspace.windowActivations[0].number, 3);

  // The owner is in front, but with its other window: that is no success.
  desktop.workspace.frontWindow = 2;
  desktop.workspace.frontPid = kEditor;
  editor().refusesActivation = true;
  editor().comesForwardWhenOpened = false;
  EXPECT_FALSE(service.focus(std::nullopt, std::nullopt, 3).verified);
}

TEST_F(WindowFocusTest, AWindowUnderAnotherIsNotVerifiedWhateverTheOtherWindowsLayer) {
  struct Case {
    const char* name;
    int64_t layer;  // of the window above
    double x;       // its left edge; the target spans 50..850
    bool verified;
  };
  const Case cases[] = {
      {"kept above, overlapping", 3, 600, false},
      {"a dock over it", 20, 0, false},
      {"kept above, beside it", 3, 850, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    WindowInfo above = FakeWindowServer::window(9, kOther, "Other", "Palette", c.x, 100, 300, 200);
    above.layer = c.layer;
    desktop.windowServer.windows.insert(desktop.windowServer.windows.begin(), above);
    FocusResult result = service.focus(std::nullopt, "report", std::nullopt);
    EXPECT_EQ(desktop.workspace.frontWindow, 2) << "it has the keyboard";
    EXPECT_EQ(desktop.windowServer.windows[1].number, 2) << "raised under the window on the higher layer";
    EXPECT_EQ(result.verified, c.verified);
  }
}

TEST_F(WindowFocusTest, AWindowAlreadyInFrontIsVerifiedWithoutWaiting) {
  desktop.workspace.frontPid = kEditor;
  desktop.workspace.frontWindow = 2;
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(service.focus(kEditor, std::nullopt, std::nullopt).verified);
  EXPECT_TRUE(desktop.clock.sleeps().empty());
}

TEST_F(WindowFocusTest, SlowActivationIsSeenTheMomentItHappens) {
  editor().activationDelayMicros = 120'000;
  EXPECT_TRUE(service.focus(kEditor, std::nullopt, std::nullopt).verified);
  EXPECT_EQ(sleepsMs(), (std::vector<int64_t>{120}));
  EXPECT_EQ(desktop.clock.nowMicros(), 120'000);
  EXPECT_TRUE(desktop.workspace.openings.empty());
}

TEST_F(WindowFocusTest, RefusedActivationFallsBackToOpeningTheBundleAfter500Milliseconds) {
  editor().refusesActivation = true;
  FocusResult result = service.focus(std::nullopt, std::nullopt, 2);
  EXPECT_TRUE(result.verified);
  EXPECT_EQ(sleepsMs(), std::vector<int64_t>{500});
  ASSERT_EQ(desktop.workspace.openings.size(), 1u);
  EXPECT_EQ(desktop.workspace.openings[0].bundleIdentifier, "com.example.editor");
  EXPECT_EQ(desktop.workspace.openings[0].atMicros, 500'000);
  ASSERT_EQ(desktop.workspace.windowActivations.size(), 2u);
  EXPECT_EQ(desktop.workspace.windowActivations[1].atMicros, 500'000);
  EXPECT_EQ(desktop.workspace.windowActivations[1].number, 2);
}

TEST_F(WindowFocusTest, FallbackThatDoesNotHelpWaitsOnceMoreAndReportsTheFinalState) {
  editor().refusesActivation = true;
  editor().comesForwardWhenOpened = false;
  FocusResult result = service.focus(kEditor, std::nullopt, std::nullopt);
  EXPECT_FALSE(result.verified);
  // Two waits of half a second, then the last look at the front settles for a tenth.
  EXPECT_EQ(sleepsMs(), (std::vector<int64_t>{500, 500, 100}));
  EXPECT_EQ(desktop.workspace.openings.size(), 1u);
}

TEST_F(WindowFocusTest, OwnerWithoutBundleIdentifierGetsNoFallback) {
  for (std::optional<std::string> bundle : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    desktop.clock.clearSleeps();
    editor().info.bundleIdentifier = bundle;
    editor().refusesActivation = true;
    EXPECT_FALSE(service.focus(kEditor, std::nullopt, std::nullopt).verified);
    EXPECT_EQ(sleepsMs(), (std::vector<int64_t>{500, 100}));
    EXPECT_TRUE(desktop.workspace.openings.empty());
  }
}

TEST_F(WindowFocusTest, OwnerlessWindowIsActivatedByItsNumber) {
  WindowInfo orphan;
  orphan.number = 9;
  orphan.layer = 0;
  orphan.name = "Orphan";
  desktop.windowServer.windows.push_back(orphan);
  EXPECT_TRUE(service.focus(std::nullopt, "Orphan", std::nullopt).verified);
  EXPECT_TRUE(desktop.workspace.activations.empty());
  EXPECT_TRUE(desktop.accessibility.actions.empty());
  ASSERT_EQ(desktop.workspace.windowActivations.size(), 1u);
  EXPECT_EQ(desktop.workspace.windowActivations[0].number, 9);
}

TEST_F(WindowFocusTest, UnknownWindowRaisesNotFoundAndTouchesNothing) {
  EXPECT_THROW(service.focus(12345, "nothing like it", 777), HelperError);
  EXPECT_TRUE(desktop.workspace.activations.empty());
  EXPECT_TRUE(desktop.workspace.windowActivations.empty());
  EXPECT_TRUE(desktop.clock.sleeps().empty());
}

// Browser window finding.
const std::vector<std::string> kPreferred = {"Google Chrome", "Chrome", "Chromium", "Safari"};

class BrowserWindowTest : public ::testing::Test {
 protected:
  fake::FakeDesktop desktop;
  WindowService service{desktop.platform()};

  void front(int32_t pid) {
    desktop.workspace.apps.push_back(FakeWorkspace::App{{pid, std::nullopt, "front"}});
    desktop.workspace.frontPid = pid;
  }
  int64_t found(const std::vector<std::string>& names = kPreferred) { return service.findBrowserWindow(names).handle; }
  void expectNotFound() {
    try {
      service.findBrowserWindow(kPreferred);
      ADD_FAILURE();
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code(), 1002);
      EXPECT_EQ(e.errorDescription(), "Browser window not found");
    }
  }
};

TEST_F(BrowserWindowTest, UsableBrowserInFrontWinsStageOne) {
  desktop.windowServer.windows = {FakeWindowServer::window(1, 10, "Safari", "Apple", 0, 0, 1000, 700),
                                  FakeWindowServer::window(2, 20, "Google Chrome", "Docs", 0, 0, 1600, 900)};
  front(10);
  EXPECT_EQ(found(), 1);
  EXPECT_TRUE(desktop.clock.sleeps().empty());
}

TEST_F(BrowserWindowTest, TooSmallWindowsAreNeverAnswered) {
  desktop.windowServer.windows = {FakeWindowServer::window(1, 20, "Google Chrome", "Popup", 0, 0, 380, 700),
                                  FakeWindowServer::window(2, 20, "Google Chrome", "Low", 0, 0, 900, 299),
                                  FakeWindowServer::window(3, 20, "Google Chrome", "Main", 0, 0, 400, 300)};
  front(20);
  EXPECT_EQ(found(), 3);
}

TEST_F(BrowserWindowTest, LargestChromiumFamilyWindowWinsStageTwoAndTiesGoToTheFront) {
  desktop.windowServer.windows = {FakeWindowServer::window(1, 5, "Terminal", "", 0, 0, 1900, 1000),
                                  FakeWindowServer::window(2, 20, "Google Chrome", "A", 0, 0, 1200, 800),
                                  FakeWindowServer::window(3, 30, "Chromium", "B", 0, 0, 1600, 900),
                                  FakeWindowServer::window(4, 40, "Safari", "C", 0, 0, 1900, 1000)};
  front(5);
  EXPECT_EQ(found(), 3);
  desktop.windowServer.windows[2].bounds->width = 1200;
  desktop.windowServer.windows[2].bounds->height = 800;
  EXPECT_EQ(found(), 2);
  // Any owner whose name merely contains Chrome takes part.
  desktop.windowServer.windows[0].ownerName = "Chromebook Tools";
  EXPECT_EQ(found(), 1);
}

TEST_F(BrowserWindowTest, StageThreeFollowsTheNameOrderBeforeTheWindowOrder) {
  desktop.windowServer.windows = {FakeWindowServer::window(1, 40, "Safari", "S", 0, 0, 1000, 700),
                                  FakeWindowServer::window(2, 50, "Opera", "O", 0, 0, 1000, 700)};
  EXPECT_EQ(found(), 1);
  EXPECT_EQ(found({"Opera", "Safari"}), 2);
}

TEST_F(BrowserWindowTest, StageFourActivatesARunningBrowserAndLooksAgainAfter250Milliseconds) {
  desktop.workspace.apps = {FakeWorkspace::App{{7, std::nullopt, "Finder"}},
                            FakeWorkspace::App{{8, "com.google.Chrome", "Renamed"}},
                            FakeWorkspace::App{{9, std::nullopt, "Google Chrome"}}};
  desktop.workspace.onActivate = [&](int32_t pid) {
    desktop.windowServer.windows = {FakeWindowServer::window(30, pid, "x", "small", 0, 0, 300, 200),
                                    FakeWindowServer::window(31, pid, "x", "big", 0, 0, 1000, 800)};
  };
  EXPECT_EQ(found(), 31);
  ASSERT_EQ(desktop.workspace.activations.size(), 1u);
  EXPECT_EQ(desktop.workspace.activations[0].pid, 8);
  EXPECT_EQ(desktop.workspace.activations[0].option, ActivationOption::ignoringOtherApps);
  ASSERT_EQ(desktop.clock.sleeps().size(), 1u);
  EXPECT_EQ(desktop.clock.sleeps()[0].durationMicros, 250'000);
}

TEST_F(BrowserWindowTest, StageFourWithoutAUsableWindowOrWithoutABrowserIsNotFound) {
  desktop.workspace.apps = {FakeWorkspace::App{{9, std::nullopt, "Chromium"}}};
  expectNotFound();
  EXPECT_EQ(desktop.workspace.activations.size(), 1u);
  desktop.workspace.apps = {FakeWorkspace::App{{7, "com.apple.finder", "Finder"}}};
  desktop.workspace.activations.clear();
  expectNotFound();
  EXPECT_TRUE(desktop.workspace.activations.empty());
}

}  // namespace
}  // namespace mirvane
