#pragma once
// The fake screen: a framebuffer the test paints, window images it sets, and a scripted
// stand-alone grab. Grabs are counted so tests can see what was (not) asked.
#include <map>
#include <vector>

#include "platform/Clock.h"
#include "platform/ScreenImages.h"

namespace mirvane::fake {

class FakeScreenImages final : public ScreenImages {
 public:
  FakeScreenImages(ImageCodec& codec, Clock& clock) : codec_(codec), clock_(clock) {}

  bool grabArea(const ScreenArea& area, Image& into) override;
  bool grabWindow(int64_t handle, const ScreenArea& frame, Image& into) override;
  GrabToolRun grabAreaToFile(const ScreenArea& area, const std::string& path) override;

  // Fills the framebuffer (screen pixels, top-left at screen point (0, 0)) with one colour.
  void paint(int width, int height, uint8_t r, uint8_t g, uint8_t b);
  // Paints a rectangle of framebuffer pixels.
  void fill(int left, int top, int width, int height, uint8_t r, uint8_t g, uint8_t b);
  // Where the pointer is now, in screen points (the desktop calls this on every pointer event).
  void pointerAt(double x, double y);

  // A place that lights up in one colour while the pointer rests on it: from `delayMicros` of
  // virtual time after the pointer came to a stop there, grabs show the area in that colour.
  struct HoverPatch {
    ScreenArea area;  // screen points
    uint8_t r = 0, g = 0, b = 0;
    int64_t delayMicros = 0;
  };
  std::vector<HoverPatch> hoverPatches;

  Image framebuffer;
  int pixelsPerPoint = 1;            // the displays' density
  bool grabsFail = false;            // no image comes back in memory: the file grab is used
  std::map<int64_t, Image> windowImages;  // windows whose own pixels can be grabbed
  std::vector<ScreenArea> grabbedWindowFrames;  // the frame each window grab asked for
  GrabToolRun toolRun{true, {}, 0};  // how the stand-alone grab goes
  bool toolWritesImage = true;       // on success, writes the area's pixels (else an unreadable file)

  int areaGrabs = 0;
  int toolRuns = 0;
  std::vector<ScreenArea> grabbedAreas;

 private:
  void crop(const ScreenArea& area, Image& into) const;
  // The hover patch the pointer has rested on long enough, if any.
  const HoverPatch* litPatch() const;
  ImageCodec& codec_;
  Clock& clock_;
  double pointerX_ = -1e9, pointerY_ = -1e9;
  int64_t pointerRestsSince_ = 0;
};

}  // namespace mirvane::fake
