#include "services/CaptureService.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>

#include "base/Text.h"
#include "rpc/HelperError.h"
#include "base/Base64.h"
#include "services/CaptureFolder.h"

namespace mirvane {
namespace {

constexpr char kRegionSizeMustBePositive[] = "region size must be positive";
constexpr char kScreenRecordingRequired[] = "Screen Recording permission is required.";
constexpr char kCannotCreateDestination[] = "Unable to create image destination";
constexpr char kCannotWritePng[] = "Unable to write PNG";
constexpr char kScreenCaptureFailed[] = "Screen capture failed";
constexpr char kDisplayIndexOutOfRange[] = "displayIndex out of range";
constexpr char kCannotLoadImage[] = "Unable to load image";
constexpr char kCannotScaleImage[] = "Unable to scale image";
constexpr char kCannotEncodeJpeg[] = "Unable to encode JPEG";

// How close a pixel ratio must be to 2 or 1 to count as exactly that (strictly below).
constexpr double kScaleSnap = 0.15;

// The internet date-time form in UTC to the second, e.g. 2024-05-01T09:30:00Z.
std::string isoSecond(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

}  // namespace

Json captureResult(const std::string& imagePath, int64_t originX, int64_t originY, int64_t width, int64_t height,
                   int64_t logicalWidth, int64_t logicalHeight, double pixelScale) {
  return Json{{"imagePath", imagePath},         {"screenOriginX", originX},     {"screenOriginY", originY},
              {"width", width},                 {"height", height},             {"logicalWidth", logicalWidth},
              {"logicalHeight", logicalHeight}, {"pixelScale", pixelScale}};
}

CaptureService::CaptureService(Platform platform, WindowService& windows) : platform_(platform), windows_(windows) {}

double CaptureService::pixelScale(double pixelWidth, double pixelHeight, double logicalWidth, double logicalHeight) {
  const double s = (pixelWidth / logicalWidth + pixelHeight / logicalHeight) * 0.5;
  if (!std::isfinite(s) || s <= 0) return 1.0;
  if (std::fabs(s - 2.0) < kScaleSnap) return 2.0;
  if (std::fabs(s - 1.0) < kScaleSnap) return 1.0;
  return s;
}

std::string CaptureService::defaultCapturePath() {
  // The first capture of a second takes the plain name; later ones (and names another helper
  // took) the next free counter, so that two captures a moment apart are two files.
  auto path = newCaptureFile("capture_" + isoSecond(platform_.clock.wallNow()), ".png");
  if (!path) throw HelperError::failed(kCannotCreateDestination);
  return *path;
}

void CaptureService::discardDefaultCapture(const std::string& path) {
  // The name taken for a default capture goes again: an empty file would only fill the disk.
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

std::string CaptureService::savePng(const Image& image, const std::optional<std::string>& path) {
  const std::string chosen = path ? *path : defaultCapturePath();
  if (path) createParentDirectory(chosen);
  const PngWrite written = platform_.imageCodec.writePng(image, chosen);
  if (written == PngWrite::written) return chosen;
  if (!path) discardDefaultCapture(chosen);
  throw HelperError::failed(written == PngWrite::cannotCreate ? kCannotCreateDestination : kCannotWritePng);
}

void CaptureService::requireCaptureAccess() {
  // A first "no" can be stale right after the user granted access: ask once more.
  if (platform_.permissions.screenCaptureAllowed() || platform_.permissions.screenCaptureAllowed()) return;
  throw HelperError::needsPermission(permission::kScreenRecording, kScreenRecordingRequired);
}

Json CaptureService::captureRegion(int64_t left, int64_t top, int64_t width, int64_t height,
                                   const std::optional<std::string>& outputPath) {
  if (width < 1 || height < 1) throw HelperError::invalidParams(kRegionSizeMustBePositive);
  if (outputPath) requireUsableOutputPath(*outputPath);
  requireCaptureAccess();
  ReleaseLargeImages release(frame_);
  const ScreenArea area{left, top, width, height};
  // The answer names the file in Normalization Form C, so the file is written under that name.
  const std::optional<std::string> named = outputPath ? std::optional(text::nfc(*outputPath)) : std::nullopt;
  auto answer = [&](const std::string& path, const Image& image) {
    return captureResult(path, left, top, image.width, image.height, width, height,
                         pixelScale(image.width, image.height, static_cast<double>(width), static_cast<double>(height)));
  };
  if (platform_.screenImages.grabArea(area, frame_)) return answer(savePng(frame_, named), frame_);

  // No image in memory: the stand-alone grab writes the file itself.
  const std::string path = named ? *named : defaultCapturePath();
  const GrabToolRun run = platform_.screenImages.grabAreaToFile(area, path);
  if (!run.started || run.exitStatus != 0) {
    if (!named) discardDefaultCapture(path);
    if (!run.started) throw HelperError::cannotRun(run.launchError);
    throw HelperError::failed(kScreenCaptureFailed);
  }
  if (platform_.imageCodec.decodeFile(path, frame_) == ImageLoad::decoded) return answer(path, frame_);
  return captureResult(path, left, top, width, height, width, height, 1.0);
}

Json CaptureService::captureScreen() {
  int64_t index = 0;
  for (const auto& display : windows_.listDisplays())
    if (display.isPrimary) {
      index = display.index;
      break;
    }
  return captureDisplay(index);
}

Json CaptureService::captureDisplay(int64_t displayIndex) {
  const auto displays = windows_.listDisplays();
  if (displayIndex < 0 || displayIndex >= static_cast<int64_t>(displays.size()))
    throw HelperError::invalidParams(kDisplayIndexOutOfRange);
  const Box& b = displays[static_cast<size_t>(displayIndex)].bounds;
  return captureRegion(b.left, b.top, b.width, b.height, std::nullopt);
}

Json CaptureService::captureWindow(int64_t handle, bool) {
  const WindowRecord window = windows_.getWindow(std::nullopt, std::nullopt, handle);
  const Box& r = window.windowRect;
  ReleaseLargeImages release(frame_);
  if (!platform_.screenImages.grabWindow(handle, ScreenArea{r.left, r.top, r.width, r.height}, frame_))
    return captureRegion(r.left, r.top, r.width, r.height, std::nullopt);
  const int64_t logicalWidth = std::max<int64_t>(r.width, 1), logicalHeight = std::max<int64_t>(r.height, 1);
  return captureResult(savePng(frame_, std::nullopt), r.left, r.top, frame_.width, frame_.height, logicalWidth,
                       logicalHeight,
                       pixelScale(frame_.width, frame_.height, static_cast<double>(logicalWidth),
                                  static_cast<double>(logicalHeight)));
}

Json CaptureService::jpeg(const std::string& path, int64_t maxWidth, int64_t quality) {
  Image& source = frame_;
  ReleaseLargeImages release(frame_, &scaled_);
  int width = 1, height = 1;
  auto target = [&](int fileWidth, int fileHeight) {
    const double f = std::min(static_cast<double>(std::max<int64_t>(maxWidth, 1)) / std::max(fileWidth, 1), 1.0);
    width = std::max(1, static_cast<int>(std::round(f * fileWidth)));
    height = std::max(1, static_cast<int>(std::round(f * fileHeight)));
    return ScaledSize{width, height};
  };
  // A large picture may come halved already: its full size never needs to be in memory.
  const ImageLoad load = platform_.imageCodec.decodeFileForScaling(path, target, source);
  if (load != ImageLoad::decoded) throw HelperError::failed(imageLoadFailure(kCannotLoadImage, load));
  const Image* output = &source;
  if (width != source.width || height != source.height) {
    if (!platform_.imageCodec.resample(source, width, height, scaled_)) throw HelperError::failed(kCannotScaleImage);
    output = &scaled_;
  }
  const double q = std::min(std::max(static_cast<double>(quality) / 100.0, 0.01), 1.0);
  auto bytes = platform_.imageCodec.encodeJpeg(*output, q);
  if (!bytes) throw HelperError::failed(kCannotEncodeJpeg);
  return Json{{"base64", base64Encode(*bytes)}, {"mimeType", "image/jpeg"}, {"width", width}, {"height", height}};
}

}  // namespace mirvane
