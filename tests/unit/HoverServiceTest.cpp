#include "services/HoverService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/fake/FakeDesktop.h"
#include "router/HelperRouter.h"
#include "rpc/HelperError.h"
#include "ScopedTempDir.h"

namespace mirvane {
namespace {

using fake::FakeDesktop;
using fake::PostedEvent;
using HoverPatch = fake::FakeScreenImages::HoverPatch;

// A hover method through its row, which reads the request and holds the defaults.
Json call(FakeDesktop& desktop, const std::string& method, Json params) {
  return HelperRouter(desktop.platform()).dispatch(method, Params(std::move(params)));
}

class HoverServiceTest : public ::testing::Test {
 protected:
  HoverServiceTest() { desktop.screenImages.paint(400, 300, 0, 0, 0); }

  // A 10x10 PNG of grey `base`, with the first `count` pixels painted `other` instead.
  std::string greyImage(const std::string& name, uint8_t base, int count = 0, std::array<uint8_t, 3> other = {},
                        int width = 10) {
    Image image;
    image.reshape(width, 10);
    for (int i = 0; i < width * 10; ++i) {
      uint8_t* p = &image.pixels[static_cast<size_t>(i) * 4];
      p[0] = p[1] = p[2] = base, p[3] = 255;
      if (i < count) p[0] = other[0], p[1] = other[1], p[2] = other[2];
    }
    const std::string path = temp.file(name);
    EXPECT_EQ(desktop.imageCodec.writePng(image, path), PngWrite::written);
    return path;
  }

  // The positions the pointer was moved to, in order.
  std::vector<std::pair<double, double>> moves() const {
    std::vector<std::pair<double, double>> out;
    for (const PostedEvent& e : desktop.events.events)
      if (e.kind == PostedEvent::Kind::mouse && e.mouseType == MouseEventType::mouseMoved) out.emplace_back(e.x, e.y);
    return out;
  }

  void expectInvalidParams(const std::function<void()>& call, const std::string& message) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code(), -32602);
      EXPECT_EQ(e.errorDescription(), message);
    }
  }

  testing::ScopedTempDir temp;
  FakeDesktop desktop;
  WindowService windows{desktop.platform()};
  CaptureService capture{desktop.platform(), windows};
  HoverService hover{desktop.platform(), capture};
};

TEST_F(HoverServiceTest, PixelDiffComparesIntensities) {
  struct Case {
    const char* name;
    std::string first, second;
    double score, ratio;
  };
  const std::string black = greyImage("black.png", 0);
  std::ofstream(temp.file("notes.png")) << "not an image";
  const Case cases[] = {
      {"identical", black, greyImage("black2.png", 0), 0, 0},
      {"one pixel of 100 moved by 12: changed", black, greyImage("a.png", 0, 1, {12, 12, 12}), 0.12, 0.01},
      {"one pixel moved by 11: not changed", black, greyImage("b.png", 0, 1, {11, 11, 11}), 0.11, 0},
      {"(R + G + B) / 3 in integer division", black, greyImage("c.png", 0, 100, {2, 2, 1}), 1, 0},
      {"either direction", greyImage("d.png", 0, 50, {90, 60, 30}), black, 30, 0.5},
      {"unreadable second file", black, temp.file("absent.png"), 0, 0},
      {"not an image", temp.file("notes.png"), black, 0, 0},
      {"different sizes", black, greyImage("wide.png", 0, 0, {}, 11), 15, 0.15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto diff = hover.pixelDiff(c.first, c.second);
    EXPECT_DOUBLE_EQ(diff.diffScore, c.score);
    EXPECT_DOUBLE_EQ(diff.changedPixelRatio, c.ratio);
  }
}

TEST_F(HoverServiceTest, ChangeRuleAndConfidence) {
  struct Case {
    double score, ratio;
    bool change;
    double confidence;
  };
  const Case cases[] = {
      {3.99, 0.0019, false, 0.1995},  // just below both thresholds
      {4, 0, true, 0.2},                          // the score alone
      {0, 0.002, true, 0.1},                      // the ratio alone
      {10, 0.01, true, 0.5},
      {0, 0.05, true, 1},
      {40, 0, true, 1},  // capped at 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.score) + " " + std::to_string(c.ratio));
    const HoverService::PixelDiff diff{c.score, c.ratio};
    EXPECT_EQ(diff.isChange(), c.change);
    EXPECT_DOUBLE_EQ(diff.confidence(), c.confidence);
  }
}

TEST_F(HoverServiceTest, ProbeOfAStillPlaceMakesEveryAttemptAndFindsNothing) {
  const Json result = call(desktop, "hover.probePoint", Json(Json{{"x", 100}, {"y", 60}}));
  EXPECT_EQ(result, (Json{{"hoverChanged", false},
                          {"confidence", 0.0},
                          {"diffScore", 0.0},
                          {"changedPixelRatio", 0.0},
                          {"repeatSimilarity", 0.2},
                          {"workflowHint", "Confirm with mouse_click_verify / uia_list when possible."}}));
  // Two attempts of the default 48-point square around the point, a move and a 180 ms wait each.
  ASSERT_EQ(desktop.screenImages.grabbedAreas.size(), 4u);
  for (const ScreenArea& a : desktop.screenImages.grabbedAreas) {
    EXPECT_EQ(a.left, 76);
    EXPECT_EQ(a.top, 36);
    EXPECT_EQ(a.width, 48);
    EXPECT_EQ(a.height, 48);
  }
  EXPECT_EQ(moves(), (std::vector<std::pair<double, double>>{{100, 60}, {100, 60}}));
  ASSERT_EQ(desktop.clock.sleeps().size(), 2u);
  EXPECT_EQ(desktop.clock.sleeps()[0].durationMicros, 180'000);
  EXPECT_EQ(desktop.clock.sleeps()[1].atMicros, 180'000);
  // Every capture is its own file in the default capture folder.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(temp.file("mirvane"))) files += entry.is_regular_file();
  EXPECT_EQ(files, 4u);
}

TEST_F(HoverServiceTest, ProbeFindsAHighlightAndStopsAtTheAttemptThatShowsIt) {
  struct Case {
    const char* name;
    int64_t delayMicros;
    int64_t attempts;
    bool changed;
    size_t grabs;
  };
  const Case cases[] = {
      {"shows at once", 0, 2, true, 2},
      // The pointer stays on the point, so the second attempt's wait completes a slow hover.
      {"shows after 300 ms of rest", 300'000, 2, true, 4},
      {"too slow for a single attempt", 300'000, 1, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop local;
    local.screenImages.paint(400, 300, 0, 0, 0);
    // A 16x16 patch turning white inside the 48x48 square: intensity 255 on 256 of 2304 pixels.
    local.screenImages.hoverPatches = {HoverPatch{{92, 52, 16, 16}, 255, 255, 255, c.delayMicros}};
    const Json result = call(local, "hover.probePoint", Json(Json{{"x", 100}, {"y", 60}, {"attempts", c.attempts}}));
    EXPECT_EQ(result["hoverChanged"], c.changed);
    EXPECT_EQ(local.screenImages.grabbedAreas.size(), c.grabs);
    if (c.changed) {
      EXPECT_DOUBLE_EQ(result["diffScore"].get<double>(), 256.0 * 255 / 2304);
      EXPECT_DOUBLE_EQ(result["changedPixelRatio"].get<double>(), 256.0 / 2304);
      EXPECT_EQ(result["confidence"], 1.0);
      EXPECT_EQ(result["repeatSimilarity"], 0.8);
    } else {
      EXPECT_EQ(result["repeatSimilarity"], 0.2);
    }
  }
}

TEST_F(HoverServiceTest, ProbeCountsAndWaitsAreKeptInBounds) {
  struct Case {
    Json params;
    size_t grabs;
    std::vector<int64_t> sleepsMicros;
  };
  const Case cases[] = {
      {{{"attempts", 0}}, 0, {}},
      {{{"attempts", -3}}, 0, {}},
      {{{"attempts", 1}, {"waitMs", -5}}, 2, {0}},
      {{{"attempts", 1}, {"waitMs", int64_t{1} << 60}}, 2, {60'000'000}},
      {{{"attempts", 1}, {"waitMs", 0}}, 2, {0}},
      // A huge count makes at most 50 attempts, and their waits add up to a minute at most.
      {{{"attempts", 1'000'000'000}}, 100, std::vector<int64_t>(50, 180'000)},
      {{{"attempts", 1'000'000'000}, {"waitMs", 0}}, 100, std::vector<int64_t>(50, 0)},
      {{{"attempts", 1'000'000'000}, {"waitMs", 7'000}}, 16, std::vector<int64_t>(8, 7'000'000)},
      {{{"attempts", 1'000'000'000}, {"waitMs", 60'000}}, 2, {60'000'000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params.dump());
    desktop.screenImages.grabbedAreas.clear();
    desktop.clock.clearSleeps();
    const Json result = call(desktop, "hover.probePoint", Json(c.params));
    EXPECT_EQ(desktop.screenImages.grabbedAreas.size(), c.grabs);
    std::vector<int64_t> sleeps;
    for (const auto& s : desktop.clock.sleeps()) sleeps.push_back(s.durationMicros);
    EXPECT_EQ(sleeps, c.sleepsMicros);
    EXPECT_EQ(result["hoverChanged"], false);
    EXPECT_EQ(result["confidence"], 0.0);
    EXPECT_EQ(result["repeatSimilarity"], 0.2);
  }
}

TEST_F(HoverServiceTest, CaptureErrorsEndTheCallBeforeAnyMove) {
  expectInvalidParams([&] { call(desktop, "hover.probePoint", Json(Json{{"size", 0}})); }, "region size must be positive");
  expectInvalidParams([&] { call(desktop, "hover.sweepRegion", Json(Json{{"width", 20}})); }, "region size must be positive");
  expectInvalidParams([&] { call(desktop, "hover.sweepRegion", Json(Json::object())); }, "region size must be positive");
  // A grid that would hold the loop for minutes is refused before the first capture.
  expectInvalidParams([&] { call(desktop, "hover.sweepRegion", Json(Json{{"width", 2004}, {"height", 2000}, {"step", 4}})); },
                      "The sweep would move the pointer to 250500 grid points; one request takes at most 250000. "
                      "Use a larger step or a smaller region.");
  EXPECT_TRUE(desktop.screenImages.grabbedAreas.empty());
  desktop.permissions.screenCapture = false;
  try {
    call(desktop, "hover.probePoint", Json(Json{{"x", 50}, {"y", 50}}));
    ADD_FAILURE() << "no error";
  } catch (const HelperError& e) {
    EXPECT_EQ(e.code(), 1001);
  }
  EXPECT_TRUE(moves().empty());
}

TEST_F(HoverServiceTest, SweepMovesOverTheGridAndReportsTheWholeRectangleAsOneBox) {
  // Under the last grid point (26, 18): 50 of the rectangle's 200 pixels turn from black to grey 82.
  desktop.screenImages.hoverPatches = {HoverPatch{{20, 15, 10, 5}, 82, 82, 82, 0}};
  const Json result = call(desktop, "hover.sweepRegion", Json(Json{{"left", 10}, {"top", 10}, {"width", 20}, {"height", 10}}));
  EXPECT_EQ(moves(), (std::vector<std::pair<double, double>>{{10, 10}, {18, 10}, {26, 10}, {10, 18}, {18, 18}, {26, 18}}));
  EXPECT_EQ(result["steps"], 6);
  EXPECT_EQ(result["diffScore"], 20.5);
  EXPECT_EQ(result["changedPixelRatio"], 0.25);
  EXPECT_EQ(result["changedPixelCount"], 50);
  EXPECT_EQ(result["boxes"], (Json::array({Json{{"id", 0},
                                               {"bboxScreen",
                                                {{"left", 10},
                                                 {"top", 10},
                                                 {"width", 20},
                                                 {"height", 10},
                                                 {"centerX", 20},
                                                 {"centerY", 15}}},
                                               {"area", 200},
                                               {"peakIntensity", 21}}})));
  EXPECT_EQ(result["boxesPath"], nullptr);
  EXPECT_EQ(result["accumMapPath"], nullptr);
  EXPECT_EQ(result["workflowHint"], "Use box centers with mouse_click; prefer uia_list when available.");
  EXPECT_EQ(result["elapsedMs"], 0);  // virtual time does not move without a sleep
  // The heat map is the second capture: it shows the lit patch.
  Image after;
  ASSERT_EQ(desktop.imageCodec.decodeFile(result["heatmapPath"].get<std::string>(), after), ImageLoad::decoded);
  EXPECT_EQ(after.pixels[(8 * 20 + 16) * 4], 82);
  EXPECT_EQ(desktop.screenImages.grabbedAreas.size(), 2u);
}

TEST_F(HoverServiceTest, SweepStepHasAFloorAndAStillRectangleHasNoBox) {
  struct Case {
    int64_t step;
    int64_t steps;
  };
  // 20x10 points: ceil(20 / step) x ceil(10 / step) grid points.
  const Case cases[] = {{0, 15}, {2, 15}, {4, 15}, {-7, 15}, {5, 8}, {1000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const Json result = call(desktop, "hover.sweepRegion",
                             Json{{"left", 100}, {"top", 100}, {"width", 20}, {"height", 10}, {"step", c.step}});
    EXPECT_EQ(result["steps"], c.steps);
    EXPECT_EQ(result["boxes"], Json::array());
    EXPECT_EQ(result["changedPixelCount"], 0);
    EXPECT_EQ(result["diffScore"], 0.0);
  }
}

}  // namespace
}  // namespace mirvane
