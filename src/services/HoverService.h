#pragma once
// Hover probing: whether pointing at a place changes what the screen shows (a highlight, a
// tooltip, a revealed control), found by capturing before and after a pointer move and comparing
// the two images pixel by pixel.
#include <string>

#include "platform/Platform.h"
#include "base/Json.h"
#include "services/CaptureService.h"

namespace mirvane {

// The two hover methods' arguments, read by their rows (which hold the defaults); points.
struct HoverProbe {
  int64_t x, y;
  int64_t size;      // side of the compared square
  int64_t attempts;  // the most tries
  int64_t waitMs;    // pause after pointing, before comparing
};
struct HoverSweep {
  int64_t left, top, width, height;
  int64_t step;  // grid spacing, at least 4
};

class HoverService {
 public:
  // How much two images differ.
  struct PixelDiff {
    double diffScore = 0;          // mean absolute difference of pixel intensities, 0 to 255
    double changedPixelRatio = 0;  // share of pixels whose intensity moved by 12 or more

    // Whether the difference counts as something having changed on screen.
    bool isChange() const;
    // How sure a change is, 0 to 1.
    double confidence() const;
  };

  // `capture` takes the before and after images; it must outlive this service.
  HoverService(Platform platform, CaptureService& capture);
  HoverService(const HoverService&) = delete;
  HoverService& operator=(const HoverService&) = delete;

  // Leaves the pointer at (x, y).
  Json probePoint(const HoverProbe& probe);
  // Leaves the pointer at the last grid point.
  Json sweepRegion(const HoverSweep& sweep);

  // Compares two image files. A file that cannot be read gives no difference; images of
  // different sizes count as a change.
  PixelDiff pixelDiff(const std::string& firstPath, const std::string& secondPath);

 private:
  // Captures the area to a file in the default capture place and answers the file's path.
  std::string capture(int64_t left, int64_t top, int64_t width, int64_t height);

  Platform platform_;
  CaptureService& capture_;
  // Reused across comparisons, so that a probe does not page-fault fresh buffers every time.
  Image first_;
  Image second_;
};

}  // namespace mirvane
