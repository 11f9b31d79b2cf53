#pragma once
// Pixels of a wlroots compositor through the screen copy protocol: each output that an area
// touches is copied (only the part inside the area) into a shared-memory buffer kept for reuse,
// and the parts are put together at the highest density among them. Windows are the area of
// their box, and only when the compositor shows them there uncovered: a screen copy has no
// pixels of a window's own. The stand-alone grab is grim.
#include <cstdint>
#include <functional>

#include "platform/ScreenImages.h"
#include "platform/linux/wayland/WaylandConnection.h"

namespace mirvane::linux_backend {

// Whether the window `handle` is shown within `frame` with nothing in front of it.
using WindowShownWhole = std::function<bool(int64_t handle, const ScreenArea& frame)>;

class WaylandScreenImages final : public ScreenImages {
 public:
  WaylandScreenImages(WaylandConnection& wayland, WindowShownWhole shownWhole)
      : wayland_(wayland), shownWhole_(std::move(shownWhole)) {}
  ~WaylandScreenImages() override;
  WaylandScreenImages(const WaylandScreenImages&) = delete;
  WaylandScreenImages& operator=(const WaylandScreenImages&) = delete;

  bool grabArea(const ScreenArea& area, Image& into) override;
  bool grabWindow(int64_t handle, const ScreenArea& frame, Image& into) override;
  GrabToolRun grabAreaToFile(const ScreenArea& area, const std::string& path) override;

  // One screen copy: the output's pixels in its buffer's own orientation.
  struct Copy {
    uint32_t format = 0;
    int width = 0, height = 0, stride = 0;
    bool yInverted = false;
    const uint8_t* pixels = nullptr;
  };

 private:
  // A copy of one output's region (logical, output-local) as the compositor wrote it.
  bool copyRegion(const WaylandOutput& output, int x, int y, int width, int height, Copy& into);
  bool reserve(size_t bytes);
  void releaseBuffer();

  WaylandConnection& wayland_;
  WindowShownWhole shownWhole_;
  // The shared-memory file the compositor writes into, kept across captures.
  int memfd_ = -1;
  uint8_t* mapped_ = nullptr;
  size_t mappedBytes_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace mirvane::linux_backend
