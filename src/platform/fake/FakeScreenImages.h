#pragma once
// The fake screen: a framebuffer the test paints, window images it sets, and a scripted
// stand-alone grab. Grabs are counted so tests can see what was (not) asked.
#include <map>

#include "platform/ScreenImages.h"

namespace mirvane::fake {

class FakeScreenImages final : public ScreenImages {
 public:
  explicit FakeScreenImages(ImageCodec& codec) : codec_(codec) {}

  bool captureAccess() override;
  bool grabArea(const ScreenArea& area, Image& into) override;
  bool grabWindow(int64_t handle, Image& into) override;
  GrabToolRun grabAreaToFile(const ScreenArea& area, const std::string& path) override;

  // Fills the framebuffer (screen pixels, top-left at screen point (0, 0)) with one colour.
  void paint(int width, int height, uint8_t r, uint8_t g, uint8_t b);
  // Paints a rectangle of framebuffer pixels.
  void fill(int left, int top, int width, int height, uint8_t r, uint8_t g, uint8_t b);

  Image framebuffer;
  int pixelsPerPoint = 1;            // the displays' density
  std::vector<bool> accessAnswers;   // answers of successive access checks; then `access`
  bool access = true;
  bool grabsFail = false;            // no image comes back in memory: the file grab is used
  std::map<int64_t, Image> windowImages;  // windows whose own pixels can be grabbed
  GrabToolRun toolRun{true, {}, 0};  // how the stand-alone grab goes
  bool toolWritesImage = true;       // on success, writes the area's pixels (else an unreadable file)

  int accessChecks = 0;
  int areaGrabs = 0;
  int toolRuns = 0;
  std::vector<ScreenArea> grabbedAreas;

 private:
  void crop(const ScreenArea& area, Image& into) const;
  ImageCodec& codec_;
};

}  // namespace mirvane::fake
