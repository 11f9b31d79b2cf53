#include "platform/linux/wayland/WaylandScreens.h"

namespace mirvane::linux_backend {

std::vector<ScreenInfo> WaylandScreens::screens() {
  WaylandConnection& c = wayland_.require();
  c.roundtrip();
  auto outputs = c.outputs();
  if (outputs.empty()) return {};
  const Point origin = c.primaryOrigin();
  const double primaryHeight = outputs.front()->height;
  std::vector<ScreenInfo> list;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const WaylandOutput& o = *outputs[i];
    ScreenInfo s;
    s.localizedName = o.name;
    // Layout coordinates to Cocoa space: relative to the primary's corner, flipped at its height.
    s.frame = Rect{o.x - origin.x, primaryHeight - (o.y - origin.y + o.height), double(o.width), double(o.height)};
    s.visibleFrame = s.frame;
    s.backingScaleFactor = o.density();
    s.displayNumber = static_cast<uint32_t>(i);
    s.isMain = i == 0;
    list.push_back(std::move(s));
  }
  return list;
}

PixelSize WaylandScreens::displayPixelSize(uint32_t displayNumber) {
  WaylandConnection* c = wayland_.connected();
  if (!c) return {};
  auto outputs = c->outputs();
  if (displayNumber >= outputs.size()) return {};
  return PixelSize{outputs[displayNumber]->shownPixelWidth(), outputs[displayNumber]->shownPixelHeight()};
}

Point WaylandScreens::mouseLocation() {
  WaylandConnection& c = wayland_.require();
  auto outputs = c.outputs();
  if (outputs.empty()) return {};
  Point global = pointer_.pointer();
  return Point{global.x, outputs.front()->height - global.y};
}

}  // namespace mirvane::linux_backend
