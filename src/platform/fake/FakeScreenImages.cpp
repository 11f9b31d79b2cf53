#include "platform/fake/FakeScreenImages.h"

#include <algorithm>
#include <cstdio>

namespace mirvane::fake {

void FakeScreenImages::paint(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  framebuffer.reshape(width, height);
  framebuffer.opaque = true;
  fill(0, 0, width, height, r, g, b);
}

void FakeScreenImages::fill(int left, int top, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  for (int y = std::max(top, 0); y < std::min(top + height, framebuffer.height); ++y)
    for (int x = std::max(left, 0); x < std::min(left + width, framebuffer.width); ++x) {
      uint8_t* p = framebuffer.row(y) + static_cast<size_t>(x) * 4;
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
}

void FakeScreenImages::pointerAt(double x, double y) {
  // A move to where the pointer already is does not restart a hover.
  if (x == pointerX_ && y == pointerY_) return;
  pointerX_ = x, pointerY_ = y;
  pointerRestsSince_ = clock_.nowMicros();
}

const FakeScreenImages::HoverPatch* FakeScreenImages::litPatch() const {
  for (const HoverPatch& patch : hoverPatches) {
    const ScreenArea& a = patch.area;
    const bool over = pointerX_ >= static_cast<double>(a.left) && pointerX_ < static_cast<double>(a.left + a.width) &&
                      pointerY_ >= static_cast<double>(a.top) && pointerY_ < static_cast<double>(a.top + a.height);
    if (over && clock_.nowMicros() - pointerRestsSince_ >= patch.delayMicros) return &patch;
  }
  return nullptr;
}

// The area at the framebuffer's density; pixels outside the framebuffer are transparent.
void FakeScreenImages::crop(const ScreenArea& area, Image& into) const {
  const int k = pixelsPerPoint;
  const HoverPatch* lit = litPatch();
  into.reshape(static_cast<int>(area.width) * k, static_cast<int>(area.height) * k);
  into.opaque = true;
  for (int y = 0; y < into.height; ++y)
    for (int x = 0; x < into.width; ++x) {
      const int64_t fx = area.left * k + x, fy = area.top * k + y;
      uint8_t* out = into.row(y) + static_cast<size_t>(x) * 4;
      if (fx < 0 || fy < 0 || fx >= framebuffer.width || fy >= framebuffer.height) {
        out[0] = out[1] = out[2] = out[3] = 0;
        into.opaque = false;
        continue;
      }
      const uint8_t* in = framebuffer.row(static_cast<int>(fy)) + static_cast<size_t>(fx) * 4;
      std::copy(in, in + 4, out);
      if (lit && fx >= lit->area.left * k && fx < (lit->area.left + lit->area.width) * k && fy >= lit->area.top * k &&
          fy < (lit->area.top + lit->area.height) * k)
        out[0] = lit->r, out[1] = lit->g, out[2] = lit->b, out[3] = 255;
    }
}

bool FakeScreenImages::grabArea(const ScreenArea& area, Image& into) {
  ++areaGrabs;
  grabbedAreas.push_back(area);
  if (grabsFail) return false;
  crop(area, into);
  return true;
}

bool FakeScreenImages::grabWindow(int64_t handle, const ScreenArea& frame, Image& into) {
  grabbedWindowFrames.push_back(frame);
  auto it = windowImages.find(handle);
  if (grabsFail || it == windowImages.end()) return false;
  into = it->second;
  return true;
}

GrabToolRun FakeScreenImages::grabAreaToFile(const ScreenArea& area, const std::string& path) {
  ++toolRuns;
  grabbedAreas.push_back(area);
  if (!toolRun.started || toolRun.exitStatus != 0) return toolRun;
  if (toolWritesImage) {
    Image image;
    crop(area, image);
    codec_.writePng(image, path);
  } else if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fputs("not an image", f);
    std::fclose(f);
  }
  return toolRun;
}

}  // namespace mirvane::fake
