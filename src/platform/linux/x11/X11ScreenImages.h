#pragma once
// Screen pixels on X11: MIT-SHM grabs of the root window into one shared segment that lives
// as long as the helper, a window's own pixmap where a compositor keeps windows apart, and a
// plain XGetImage grab written to a file as the stand-alone mechanism (it needs no shared memory,
// so it also works against a remote server).
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include "platform/ScreenImages.h"
#include "platform/linux/x11/RootSpace.h"
#include "platform/linux/x11/X11Connection.h"

namespace mirvane::linux_backend {

class X11ScreenImages final : public ScreenImages {
 public:
  X11ScreenImages(X11Connection& x11, RootSpace& rootSpace, ImageCodec& codec)
      : x11_(x11), rootSpace_(rootSpace), codec_(codec) {}
  ~X11ScreenImages() override;
  X11ScreenImages(const X11ScreenImages&) = delete;
  X11ScreenImages& operator=(const X11ScreenImages&) = delete;

  bool grabArea(const ScreenArea& area, Image& into) override;
  bool grabWindow(int64_t handle, const ScreenArea& frame, Image& into) override;
  GrabToolRun grabAreaToFile(const ScreenArea& area, const std::string& path) override;

 private:
  bool ensureSegment(Display* display, size_t bytes);
  void releaseSegment();
  // How the drawable's pixels are laid out: its visual and depth (a compositor's frames may be
  // 32-bit, where the screen is 24).
  struct PixelFormat {
    Visual* visual;
    int depth;
  };
  // Grabs w x h pixels at (x, y) of `drawable` through the shared segment into `into` at (dx, dy);
  // false when they cannot be read.
  bool shmGrab(Display* display, Drawable drawable, const PixelFormat& format, int x, int y, int w, int h, Image& into,
               int dx, int dy);

  ScreenArea inRootSpace(const ScreenArea& area);

  X11Connection& x11_;
  RootSpace& rootSpace_;
  ImageCodec& codec_;
  XShmSegmentInfo segment_{};
  size_t segmentBytes_ = 0;
  uint64_t segmentGeneration_ = 0;  // the connection the segment is attached on
  bool shmBroken_ = false;  // the server refused shared memory once: do not retry every grab
};

}  // namespace mirvane::linux_backend
