#pragma once
// Hover probing: whether pointing at a place changes what the screen shows (a highlight, a
// tooltip, a revealed control), found by capturing before and after a pointer move and comparing
// the two images pixel by pixel.
#include <string>

#include "platform/Platform.h"
#include "base/Json.h"
#include "rpc/Params.h"
#include "services/CaptureService.h"

namespace mirvane {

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

  // x, y (0); size (48); attempts (2); waitMs (180). Leaves the pointer at (x, y).
  Json probePoint(const Params& params);
  // left, top, width, height (0); step (8, at least 4). Leaves the pointer at the last grid point.
  Json sweepRegion(const Params& params);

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
