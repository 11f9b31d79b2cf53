#include "services/CaptureService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/fake/FakeDesktop.h"
#include "rpc/HelperError.h"
#include "support/Base64Decode.h"
#include "ScopedTempDir.h"

namespace mirvane {
namespace {

using fake::FakeDesktop;

using testing_support::base64Decode;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class CaptureServiceTest : public ::testing::Test {
 protected:
  CaptureServiceTest() { desktop.screenImages.paint(200, 100, 10, 20, 30); }

  Image decode(const std::string& path) {
    Image image;
    EXPECT_EQ(desktop.imageCodec.decodeFile(path, image), ImageLoad::decoded) << path;
    return image;
  }
  static std::array<int, 4> pixel(const Image& image, int x, int y) {
    const uint8_t* p = image.row(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  // Writes an opaque image of one colour (and, optionally, a transparent corner) as PNG.
  std::string writeImage(const std::string& name, int w, int h, bool transparentCorner = false) {
    Image image;
    image.reshape(w, h);
    for (size_t i = 0; i < image.pixels.size(); i += 4)
      image.pixels[i] = 200, image.pixels[i + 1] = 100, image.pixels[i + 2] = 50, image.pixels[i + 3] = 255;
    if (transparentCorner) {
      std::fill(image.pixels.begin(), image.pixels.begin() + 4, 0);
      image.opaque = false;
    }
    const std::string path = temp.file(name);
    EXPECT_EQ(desktop.imageCodec.writePng(image, path), PngWrite::written);
    return path;
  }

  testing::ScopedTempDir temp;
  FakeDesktop desktop;
  WindowService windows{desktop.platform()};
  CaptureService capture{desktop.platform(), windows};
};

TEST_F(CaptureServiceTest, RegionSizeIsCheckedBeforeAnyPermissionCheckOrGrab) {
  desktop.permissions.screenCapture = false;
  const std::array<int64_t, 2> sizes[] = {{0, 0}, {0, 5}, {5, 0}, {-3, 10}, {10, -1}};
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    try {
      capture.captureRegion(0, 0, w, h, std::nullopt);
      ADD_FAILURE() << "no error";
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code(), -32602);
      EXPECT_EQ(e.errorDescription(), "region size must be positive");
    }
  }
  EXPECT_EQ(desktop.permissions.screenCaptureChecks, 0);
  EXPECT_EQ(desktop.screenImages.areaGrabs, 0);
}

TEST_F(CaptureServiceTest, PixelScaleRule) {
  struct Case {
    double pw, ph, lw, lh, expected;
  };
  const Case cases[] = {
      {2880, 1800, 1440, 900, 2.0},  // exactly twice
      {190, 190, 100, 100, 2.0},     // 1.9 snaps to 2
      {180, 180, 100, 100, 1.8},     // 1.8 stays
      {110, 110, 100, 100, 1.0},     // 1.1 snaps to 1
      {150, 150, 100, 100, 1.5},
      {85, 85, 100, 100, 0.85},      // 0.15 away from 1 is not strictly below 0.15
      {0, 0, 100, 100, 1.0},         // zero
      {100, 100, 0, 0, 1.0},         // not finite
      {-100, -100, 100, 100, 1.0},   // negative
      {300, 100, 100, 100, 2.0},     // the mean of the two axes: (3 + 1) / 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pw) + "/" + std::to_string(c.lw));
    EXPECT_DOUBLE_EQ(CaptureService::pixelScale(c.pw, c.ph, c.lw, c.lh), c.expected);
  }
}

TEST_F(CaptureServiceTest, NoAccessAfterAskingTwiceNeedsScreenRecording) {
  desktop.permissions.screenCapture = false;
  try {
    capture.captureRegion(0, 0, 10, 10, std::nullopt);
    FAIL() << "no error";
  } catch (const HelperError& e) {
    EXPECT_EQ(e.code(), 1001);
    EXPECT_EQ(e.errorDescription(), "Screen Recording permission is required.");
    EXPECT_EQ((*e.data())["permission"], "ScreenRecording");
  }
  EXPECT_EQ(desktop.permissions.screenCaptureChecks, 2);
  EXPECT_EQ(desktop.screenImages.areaGrabs, 0);

  // A second answer of yes is enough.
  desktop.permissions.screenCaptureChecks = 0;
  desktop.permissions.screenCaptureAnswers = {false, true};
  EXPECT_NO_THROW(capture.captureRegion(0, 0, 10, 10, std::nullopt));
}

TEST_F(CaptureServiceTest, RegionCaptureWritesThePixelsAndTheGeometry) {
  desktop.screenImages.fill(50, 20, 10, 10, 255, 0, 0);
  const std::string path = temp.file("sub/dir/region.png");  // missing folders are created
  Json result = capture.captureRegion(45, 15, 20, 20, path);
  EXPECT_EQ(result, (Json{{"imagePath", path}, {"screenOriginX", 45}, {"screenOriginY", 15}, {"width", 20},
                          {"height", 20}, {"logicalWidth", 20}, {"logicalHeight", 20}, {"pixelScale", 1.0}}));
  Image image = decode(path);
  EXPECT_EQ(pixel(image, 0, 0), (std::array<int, 4>{10, 20, 30, 255}));
  EXPECT_EQ(pixel(image, 5, 5), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 14, 14), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 15, 15), (std::array<int, 4>{10, 20, 30, 255}));

  // A 1x1 region is valid; on a 2x display it has 2x2 pixels and scale 2.
  desktop.screenImages.pixelsPerPoint = 2;
  desktop.screenImages.paint(400, 200, 1, 2, 3);
  result = capture.captureRegion(3, 4, 1, 1, std::nullopt);
  EXPECT_EQ(result["width"], 2);
  EXPECT_EQ(result["logicalWidth"], 1);
  EXPECT_EQ(result["pixelScale"], 2.0);
}

TEST_F(CaptureServiceTest, ADecomposedOutputPathIsWrittenUnderTheComposedNameItIsAnsweredWith) {
  const std::string composed = temp.file("Caf\u00e9 \uac00.png");
  Json result = capture.captureRegion(0, 0, 4, 4, temp.file("Cafe\u0301 \u1100\u1161.png"));
  EXPECT_EQ(result["imagePath"], composed);
  EXPECT_TRUE(std::filesystem::exists(composed));
  EXPECT_FALSE(std::filesystem::exists(temp.file("Cafe\u0301 \u1100\u1161.png")));
  // The stand-alone grab writes the same composed name.
  desktop.screenImages.grabsFail = true;
  const std::string fallback = temp.file("fallback\u00e9.png");
  EXPECT_EQ(capture.captureRegion(0, 0, 4, 4, temp.file("fallbacke\u0301.png"))["imagePath"], fallback);
  EXPECT_EQ(desktop.screenImages.toolRuns, 1);
  EXPECT_TRUE(std::filesystem::exists(fallback));
}

TEST_F(CaptureServiceTest, DefaultPathsAreDistinctWithinOneSecond) {
  desktop.clock.setWallOrigin(std::chrono::sys_days{std::chrono::January / 15 / 2027} + std::chrono::hours(8));
  const std::string first = capture.captureRegion(0, 0, 5, 5, std::nullopt)["imagePath"];
  const std::string second = capture.captureRegion(0, 0, 5, 5, std::nullopt)["imagePath"];
  EXPECT_EQ(first, temp.path() + "/mirvane/capture_2027-01-15T08:00:00Z.png");
  EXPECT_NE(first, second);
  EXPECT_EQ(second.rfind(temp.path() + "/mirvane/capture_2027-01-15T08:00:00Z", 0), 0u);
  EXPECT_EQ(std::filesystem::path(second).extension(), ".png");
  EXPECT_TRUE(std::filesystem::exists(first));
  EXPECT_TRUE(std::filesystem::exists(second));

  desktop.clock.advance(1'000'000);
  EXPECT_EQ(capture.captureRegion(0, 0, 5, 5, std::nullopt)["imagePath"],
            temp.path() + "/mirvane/capture_2027-01-15T08:00:01Z.png");
}

TEST_F(CaptureServiceTest, PathsThatCannotBeWrittenAreClearErrors) {
  for (const std::string& path : {temp.path(), std::string("/proc/mirvane-nope/x.png")}) {
    SCOPED_TRACE(path);
    try {
      capture.captureRegion(0, 0, 5, 5, path);
      ADD_FAILURE() << "no error";
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code(), 1003);
      EXPECT_EQ(e.errorDescription(), "Unable to create image destination");
    }
  }
}

TEST_F(CaptureServiceTest, FallbackToolWritesTheFileWhenNoImageComesBack) {
  auto& screen = desktop.screenImages;
  screen.grabsFail = true;
  const std::string path = temp.file("fallback.png");
  Json result = capture.captureRegion(1, 2, 8, 6, path);
  EXPECT_EQ(screen.toolRuns, 1);
  EXPECT_EQ(result["imagePath"], path);
  EXPECT_EQ(result["width"], 8);
  EXPECT_EQ(pixel(decode(path), 0, 0), (std::array<int, 4>{10, 20, 30, 255}));

  // A file that cannot be read back still answers all eight keys, with the logical size.
  screen.toolWritesImage = false;
  screen.pixelsPerPoint = 2;
  result = capture.captureRegion(1, 2, 8, 6, std::nullopt);
  EXPECT_EQ(result.size(), 8u);
  EXPECT_EQ(result["width"], 8);
  EXPECT_EQ(result["height"], 6);
  EXPECT_EQ(result["pixelScale"], 1.0);
  EXPECT_EQ(std::string(result["imagePath"]).rfind(temp.path() + "/mirvane/capture_", 0), 0u);

  screen.toolRun = {true, {}, 2};
  try {
    capture.captureRegion(1, 2, 8, 6, path);
    ADD_FAILURE() << "no error";
  } catch (const HelperError& e) {
    EXPECT_EQ(e.errorDescription(), "Screen capture failed");
  }

  // A tool that cannot be started passes the platform's own reason on, with the server-error code.
  screen.toolRun = {false, "no such tool", -1};
  try {
    capture.captureRegion(1, 2, 8, 6, path);
    ADD_FAILURE() << "no error";
  } catch (const HelperError& e) {
    EXPECT_EQ(e.code(), -32000);
    EXPECT_EQ(e.errorDescription(), "no such tool");
  }
}

TEST_F(CaptureServiceTest, DisplaysAreCapturedByIndexAndTheScreenIsThePrimaryOne) {
  // Two 100x100 displays side by side, the right one main (Cocoa frames, bottom-left origin).
  desktop.screens.list = {ScreenInfo{"Left", {0, 0, 100, 100}, {0, 0, 100, 100}, 1.0, std::nullopt, false},
                          ScreenInfo{"Right", {100, 0, 100, 100}, {100, 0, 100, 100}, 1.0, std::nullopt, true}};
  desktop.screenImages.fill(100, 0, 100, 100, 0, 255, 0);
  Json result = capture.captureScreen();
  EXPECT_EQ(result["screenOriginX"], 100);
  EXPECT_EQ(result["logicalWidth"], 100);
  EXPECT_EQ(pixel(decode(result["imagePath"]), 50, 50), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(capture.captureDisplay(0)["screenOriginX"], 0);

  for (int64_t index : {int64_t{2}, int64_t{-1}}) {
    try {
      capture.captureDisplay(index);
      ADD_FAILURE() << "no error for " << index;
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code(), -32602);
      EXPECT_EQ(e.errorDescription(), "displayIndex out of range");
    }
  }

  // No display marked primary: display 0.
  desktop.screens.list[1].isMain = false;
  EXPECT_EQ(capture.captureScreen()["screenOriginX"], 0);
}

TEST_F(CaptureServiceTest, WindowsAreCapturedFromTheirOwnImageOrElseTheirRectangle) {
  desktop.screens.list = {ScreenInfo{"Main", {0, 0, 200, 100}, {0, 0, 200, 100}, 1.0, std::nullopt, true}};
  desktop.windowServer.windows = {fake::FakeWindowServer::window(7, 40, "App", "Doc", 10, 20, 30, 40),
                                  fake::FakeWindowServer::window(8, 41, "Thin", "Zero", 5, 5, 0, 10)};
  // Window 7's own image, at twice its size in points.
  Image own;
  own.reshape(60, 80);
  std::fill(own.pixels.begin(), own.pixels.end(), 255);
  desktop.screenImages.windowImages[7] = own;
  Json result = capture.captureWindow(7, true);
  EXPECT_EQ(result["screenOriginX"], 10);
  EXPECT_EQ(result["screenOriginY"], 20);
  EXPECT_EQ(result["width"], 60);
  EXPECT_EQ(result["logicalWidth"], 30);
  EXPECT_EQ(result["pixelScale"], 2.0);
  EXPECT_EQ(desktop.screenImages.areaGrabs, 0);
  ASSERT_EQ(desktop.screenImages.grabbedWindowFrames.size(), 1u);
  const ScreenArea asked = desktop.screenImages.grabbedWindowFrames[0];
  EXPECT_EQ(std::vector<int64_t>({asked.left, asked.top, asked.width, asked.height}),
            std::vector<int64_t>({10, 20, 30, 40}))
      << "the picture is of the box the answer describes";

  // Width 0 still answers logicalWidth 1 from the window's own image.
  desktop.screenImages.windowImages[8] = own;
  EXPECT_EQ(capture.captureWindow(8, false)["logicalWidth"], 1);

  // Without its own image, the window's rectangle is captured as a region.
  desktop.screenImages.windowImages.clear();
  result = capture.captureWindow(7, false);
  EXPECT_EQ(desktop.screenImages.areaGrabs, 1);
  EXPECT_EQ(result["width"], 30);
  EXPECT_EQ(result["pixelScale"], 1.0);

  try {
    capture.captureWindow(0, false);
    ADD_FAILURE() << "no error";
  } catch (const HelperError& e) {
    EXPECT_EQ(e.code(), 1002);
    EXPECT_EQ(e.errorDescription(), "Window not found");
  }
}

TEST_F(CaptureServiceTest, JpegSizes) {
  struct Case {
    int w, h;
    int64_t maxWidth;
    int ew, eh;
  };
  const Case cases[] = {
      {2880, 1800, 1280, 1280, 800},  // the defaults
      {1000, 500, 1280, 1000, 500},   // never enlarged
      {3, 3, 2, 2, 2},                // round(2/3 * 3)
      {100, 10, 0, 1, 1},             // below 1 counts as 1; height at least 1
      {100, 10, -7, 1, 1},
      {5, 301, 2, 2, 120},            // round(0.4 * 301) = round(120.4)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " max " + std::to_string(c.maxWidth));
    const std::string path = writeImage("src.png", c.w, c.h);
    Json result = capture.jpeg(path, c.maxWidth, 60);
    EXPECT_EQ(result["mimeType"], "image/jpeg");
    EXPECT_EQ(result["width"], c.ew);
    EXPECT_EQ(result["height"], c.eh);
    std::ofstream(temp.file("out.jpg"), std::ios::binary) << std::string(
        [&] { auto b = base64Decode(result["base64"]); return std::string(b.begin(), b.end()); }());
    Image decoded = decode(temp.file("out.jpg"));
    EXPECT_EQ(decoded.width, c.ew);
    EXPECT_EQ(decoded.height, c.eh);
  }
}

TEST_F(CaptureServiceTest, JpegQualityMapsToTheCompressionQuality) {
  const std::string path = writeImage("q.png", 64, 48);
  Image source = decode(path);
  struct Case {
    int64_t quality;
    double compression;
  };
  const Case cases[] = {{60, 0.6}, {0, 0.01}, {-20, 0.01}, {1, 0.01}, {150, 1.0}, {100, 1.0}, {37, 0.37}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    auto expected = desktop.imageCodec.encodeJpeg(source, c.compression);
    ASSERT_TRUE(expected);
    EXPECT_EQ(base64Decode(capture.jpeg(path, 1280, c.quality)["base64"]), *expected);
  }
  // Different qualities really are different encodings.
  EXPECT_NE(capture.jpeg(path, 1280, 10)["base64"], capture.jpeg(path, 1280, 90)["base64"]);
}

TEST_F(CaptureServiceTest, JpegDropsTransparencyAndLeavesTheSourceAlone) {
  const std::string path = writeImage("alpha.png", 16, 16, /*transparentCorner=*/true);
  const std::string before = readFile(path);
  Json result = capture.jpeg(path, 1280, 100);
  EXPECT_EQ(readFile(path), before);
  const auto bytes = base64Decode(result["base64"]);
  std::ofstream(temp.file("a.jpg"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<std::streamsize>(bytes.size()));
  Image decoded = decode(temp.file("a.jpg"));
  EXPECT_TRUE(decoded.opaque);
  EXPECT_LT(pixel(decoded, 0, 0)[0], 120);  // transparent over no alpha: dark, not the colour
  EXPECT_GT(pixel(decoded, 8, 8)[0], 180);
}

TEST_F(CaptureServiceTest, JpegOfAMissingOrNonImageFileCannotLoad) {
  std::ofstream(temp.file("text.png")) << "just text";
  const std::string notRegular = "Unable to load image: imagePath is not a regular file (devices, FIFOs and folders are not read)";
  for (const auto& [path, message] : {std::pair{temp.file("absent.png"), std::string("Unable to load image")},
                                      std::pair{temp.file("text.png"), std::string("Unable to load image")},
                                      std::pair{temp.path(), notRegular}}) {
    SCOPED_TRACE(path);
    try {
      capture.jpeg(path, 1280, 60);
      ADD_FAILURE() << "no error";
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code(), 1003);
      EXPECT_EQ(e.errorDescription(), message);
    }
  }
}

}  // namespace
}  // namespace mirvane
