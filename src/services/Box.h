#pragma once
// The box object shared by display, window and element records: integers in the shared top-left
// space (points, origin at the primary display's top-left corner, y down).
#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/Json.h"

namespace mirvane {

// A coordinate from a caller, clamped to the signed 32-bit range: no desktop reaches further, and
// arithmetic on it then stays exact.
inline int64_t clampedCoordinate(int64_t value) {
  return std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

struct Box {
  int64_t left = 0;
  int64_t top = 0;
  int64_t width = 0;
  int64_t height = 0;

  // Corner plus half the size, in integer division (truncating toward zero).
  int64_t centerX() const { return left + width / 2; }
  int64_t centerY() const { return top + height / 2; }

  bool operator==(const Box&) const = default;

  Json toJson() const {
    return Json{{"left", left},       {"top", top},         {"width", width},
                {"height", height},   {"centerX", centerX()}, {"centerY", centerY()}};
  }
};

}  // namespace mirvane
