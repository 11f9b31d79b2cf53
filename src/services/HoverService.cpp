#include "services/HoverService.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/Cancellation.h"
#include "rpc/HelperError.h"
#include "services/Box.h"
#include "services/InputService.h"

namespace mirvane {
namespace {

constexpr char kProbeHint[] = "Confirm with mouse_click_verify / uia_list when possible.";
constexpr char kSweepHint[] = "Use box centers with mouse_click; prefer uia_list when available.";

// The finest sweep grid.
constexpr int64_t kMinStep = 4;

// A pixel counts as changed when its intensity moved by this much or more.
constexpr int kChangedIntensity = 12;
// Either of these makes a difference a change.
constexpr double kChangeScore = 4.0;
constexpr double kChangeRatio = 0.002;
// Confidence: the score and the ratio scaled so that either can reach 1.
constexpr double kScorePerConfidence = 20.0;
constexpr double kRatioConfidenceFactor = 50.0;
constexpr double kSimilarityWhenChanged = 0.8;
constexpr double kSimilarityWhenUnchanged = 0.2;
// Images of different sizes cannot be compared pixel by pixel: they count as a change.
constexpr HoverService::PixelDiff kSizeMismatch{15.0, 0.15};

// Coordinates, sizes and steps are kept in the signed 32-bit range (no screen reaches past it),
// so that corner and grid arithmetic cannot overflow. A negative wait or attempt count is 0. A
// probe holds the request loop about a minute at most, as a move does: its waits add up to a
// minute at most, and it makes no more than 50 attempts (100 capture files).
constexpr int64_t kCoordinateLimit = std::numeric_limits<int32_t>::max();
constexpr int64_t kMaxProbeWaitMs = 60'000;
constexpr int64_t kMaxAttempts = 50;
// A sweep's moves take about 0.1 ms each: this many grid points keep it within half a minute.
constexpr int64_t kMaxSweepPoints = 250'000;
constexpr char kSweepTooLarge[] =
    "The sweep would move the pointer to %lld grid points; one request takes at most 250000. Use a larger "
    "step or a smaller region.";

int64_t coordinate(int64_t v) { return std::clamp(v, -kCoordinateLimit - 1, kCoordinateLimit); }

// (R + G + B) / 3 in integer division.
int intensity(const uint8_t* p) { return (p[0] + p[1] + p[2]) / 3; }

void moveTo(InputService& input, int64_t x, int64_t y) {
  input.mouseMove(PointerMove{x, y, false, 0});
}

}  // namespace

bool HoverService::PixelDiff::isChange() const {
  return diffScore >= kChangeScore || changedPixelRatio >= kChangeRatio;
}

double HoverService::PixelDiff::confidence() const {
  return std::min(std::max(diffScore / kScorePerConfidence, changedPixelRatio * kRatioConfidenceFactor), 1.0);
}

HoverService::HoverService(Platform platform, CaptureService& capture) : platform_(platform), capture_(capture) {}

std::string HoverService::capture(int64_t left, int64_t top, int64_t width, int64_t height) {
  return capture_.captureRegion(left, top, width, height, std::nullopt)["imagePath"].get<std::string>();
}

HoverService::PixelDiff HoverService::pixelDiff(const std::string& firstPath, const std::string& secondPath) {
  ReleaseLargeImages release(first_, &second_);
  if (platform_.imageCodec.decodeFile(firstPath, first_) != ImageLoad::decoded ||
      platform_.imageCodec.decodeFile(secondPath, second_) != ImageLoad::decoded)
    return {};
  if (first_.width != second_.width || first_.height != second_.height) return kSizeMismatch;
  uint64_t sum = 0, changed = 0;
  const size_t bytes = first_.pixels.size();
  for (size_t i = 0; i < bytes; i += 4) {
    const int d = std::abs(intensity(&first_.pixels[i]) - intensity(&second_.pixels[i]));
    sum += static_cast<uint64_t>(d);
    if (d >= kChangedIntensity) ++changed;
  }
  const double count = std::max<double>(static_cast<double>(bytes / 4), 1.0);
  return {static_cast<double>(sum) / count, static_cast<double>(changed) / count};
}

Json HoverService::probePoint(const HoverProbe& probe) {
  const int64_t x = coordinate(probe.x);
  const int64_t y = coordinate(probe.y);
  const int64_t size = coordinate(probe.size);
  const int64_t waitMs = std::clamp<int64_t>(probe.waitMs, 0, kMaxProbeWaitMs);
  const int64_t mostAttempts = std::min(kMaxAttempts, waitMs > 0 ? std::max<int64_t>(kMaxProbeWaitMs / waitMs, 1) : kMaxAttempts);
  const int64_t attempts = std::clamp<int64_t>(probe.attempts, 0, mostAttempts);

  InputService input(platform_);
  const int64_t left = x - size / 2, top = y - size / 2;
  PixelDiff diff;
  bool changed = false;
  for (int64_t attempt = 0; attempt < attempts && !changed; ++attempt) {
    const std::string before = capture(left, top, size, size);
    moveTo(input, x, y);
    platform_.clock.sleepMillis(waitMs);
    const std::string after = capture(left, top, size, size);
    diff = pixelDiff(before, after);
    changed = diff.isChange();
  }
  return Json{{"hoverChanged", changed},
              {"confidence", diff.confidence()},
              {"diffScore", diff.diffScore},
              {"changedPixelRatio", diff.changedPixelRatio},
              {"repeatSimilarity", changed ? kSimilarityWhenChanged : kSimilarityWhenUnchanged},
              {"workflowHint", kProbeHint}};
}

Json HoverService::sweepRegion(const HoverSweep& sweep) {
  const int64_t left = coordinate(sweep.left);
  const int64_t top = coordinate(sweep.top);
  const int64_t width = coordinate(sweep.width);
  const int64_t height = coordinate(sweep.height);
  const int64_t step = std::max(coordinate(sweep.step), kMinStep);

  const int64_t points = width > 0 && height > 0 ? ((width + step - 1) / step) * ((height + step - 1) / step) : 0;
  if (points > 0) {
    if (points > kMaxSweepPoints) {
      char message[sizeof kSweepTooLarge + 24];
      std::snprintf(message, sizeof message, kSweepTooLarge, static_cast<long long>(points));
      throw HelperError::invalidParams(message);
    }
  }

  InputService input(platform_);
  const int64_t start = platform_.clock.nowMicros();
  const std::string before = capture(left, top, width, height);
  int64_t steps = 0;
  for (int64_t y = top; y < top + height; y += step)
    for (int64_t x = left; x < left + width; x += step) {
      checkpoint(steps, points);
      ++steps;
      moveTo(input, x, y);
    }
  const std::string after = capture(left, top, width, height);
  const PixelDiff diff = pixelDiff(before, after);
  const int64_t elapsedMs = (platform_.clock.nowMicros() - start) / 1000;

  const bool changed = diff.isChange();
  const int64_t area = std::max<int64_t>(width * height, 1);
  Json boxes = Json::array();
  if (changed)
    boxes.push_back(Json{{"id", 0},
                         {"bboxScreen", Box{left, top, width, height}.toJson()},
                         {"area", width * height},
                         {"peakIntensity", static_cast<int64_t>(std::round(diff.diffScore))}});
  return Json{{"steps", steps},
              {"elapsedMs", elapsedMs},
              {"changedPixelCount", changed ? static_cast<int64_t>(diff.changedPixelRatio * static_cast<double>(area)) : 0},
              {"heatmapPath", after},
              {"boxesPath", nullptr},
              {"accumMapPath", nullptr},
              {"boxes", std::move(boxes)},
              {"diffScore", diff.diffScore},
              {"changedPixelRatio", diff.changedPixelRatio},
              {"workflowHint", kSweepHint}};
}

}  // namespace mirvane
