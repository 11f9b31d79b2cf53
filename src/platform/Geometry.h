#pragma once
// Plain geometry shared by the facilities. Each facility states the space its values are in.
namespace mirvane {

struct Point {
  double x = 0;
  double y = 0;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double maxY() const { return y + height; }
};

}  // namespace mirvane
