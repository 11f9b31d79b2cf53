#pragma once
// Screen capture to PNG files (screen, display, window, region) with the geometry that maps image
// pixels back to screen points, and JPEG re-encoding of stored images.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Platform.h"
#include "base/Json.h"
#include "services/WindowService.h"

namespace mirvane {

class CaptureService {
 public:
  // `windows` looks displays and windows up; it must outlive this service.
  CaptureService(Platform platform, WindowService& windows);
  CaptureService(const CaptureService&) = delete;
  CaptureService& operator=(const CaptureService&) = delete;

  // Each answers the capture result: imagePath, screenOriginX/Y, width, height (pixels),
  // logicalWidth/Height (points), pixelScale.
  Json captureScreen();
  Json captureDisplay(int64_t displayIndex);
  // `clientArea` is accepted and changes nothing: a window's client rectangle is its window rectangle.
  Json captureWindow(int64_t handle, bool clientArea);
  Json captureRegion(int64_t left, int64_t top, int64_t width, int64_t height,
                     const std::optional<std::string>& outputPath);

  // The image file at `path` as a JPEG no wider than `maxWidth`, inline in Base64.
  Json jpeg(const std::string& path, int64_t maxWidth, int64_t quality);

  // Pixels per point from an image's pixel size and the captured area's size in points, snapped to
  // 2.0 and 1.0 when within 0.15 of them; 1.0 when the ratio is not a positive number.
  static double pixelScale(double pixelWidth, double pixelHeight, double logicalWidth, double logicalHeight);

 private:
  std::string defaultCapturePath();
  // Removes the file defaultCapturePath() made for a capture that then failed.
  static void discardDefaultCapture(const std::string& path);
  std::string savePng(const Image& image, const std::optional<std::string>& path);
  void requireCaptureAccess();

  Platform platform_;
  WindowService& windows_;
  // Reused across requests: a fresh screen-sized buffer costs more in page faults than the grab.
  Image frame_;
  Image scaled_;
};

// The capture result object.
Json captureResult(const std::string& imagePath, int64_t originX, int64_t originY, int64_t width, int64_t height,
                   int64_t logicalWidth, int64_t logicalHeight, double pixelScale);

}  // namespace mirvane
