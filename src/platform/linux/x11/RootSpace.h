#pragma once
// The one conversion between global points and X root coordinates, used by every X facility
// (pointer, captures, window boxes, accessibility extents and hit tests).
//
// Global points: the space of every parameter and result, origin at the primary monitor's top-left
// corner, y down. Root coordinates: X pixels, origin at the root window's top-left corner, y down.
// One point is one X pixel, so the two differ only by the primary monitor's corner, which is not
// the root's when a monitor lies left of or above the primary one.
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/Geometry.h"
#include "platform/linux/x11/EwmhReader.h"
#include "platform/linux/x11/MonitorLayoutWatch.h"

namespace mirvane::linux_backend {

// The primary monitor's corner in root coordinates: a conversion fixed for one moment.
struct RootOrigin {
  int64_t x = 0;
  int64_t y = 0;

  Point toRoot(Point global) const {
    return Point{global.x + static_cast<double>(x), global.y + static_cast<double>(y)};
  }
  Point toGlobal(Point root) const {
    return Point{root.x - static_cast<double>(x), root.y - static_cast<double>(y)};
  }
};

class RootSpace {
 public:
  explicit RootSpace(EwmhReader& ewmh) : ewmh_(ewmh) {}

  // The conversion as the monitors stand now. It is read again (one RandR round trip) only when
  // the layout may have changed, so that posting a pointer event costs no round trip.
  RootOrigin origin();
  // The monitors as they stand now, primary first (as EwmhReader lists them), kept like the
  // conversion: read again only when the layout may have changed.
  std::vector<Monitor> monitors();
  // From monitors already read, primary first (as EwmhReader lists them).
  static RootOrigin originOf(const std::vector<Monitor>& monitors);

 private:
  EwmhReader& ewmh_;
  MonitorLayoutWatch watch_;
  std::mutex mutex_;
  std::vector<Monitor> monitors_;
};

}  // namespace mirvane::linux_backend
