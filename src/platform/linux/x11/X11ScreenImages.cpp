#include "platform/linux/x11/X11ScreenImages.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/common/Strips.h"

namespace mirvane::linux_backend {
namespace {

// Larger areas are refused rather than allocated: no screen is this big.
constexpr int64_t kMaxSide = 1 << 15;
constexpr int64_t kMaxPixels = int64_t{1} << 25;

struct Rect {
  int64_t x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
};

Rect intersect(const Rect& a, const Rect& b) {
  const int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int64_t x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return {x0, y0, std::max<int64_t>(0, x1 - x0), std::max<int64_t>(0, y1 - y0)};
}

bool sizeAcceptable(const ScreenArea& a) {
  return a.width >= 1 && a.height >= 1 && a.width <= kMaxSide && a.height <= kMaxSide &&
         a.width * a.height <= kMaxPixels;
}

Rect rootRect(Display* display) {
  Window root;
  int x, y;
  unsigned w = 0, h = 0, border, depth;
  XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &w, &h, &border, &depth);
  return {0, 0, w, h};
}

// The area as seen through the screen: its on-screen part, clamped so that left + width cannot overflow.
Rect onScreenPart(Display* display, const ScreenArea& area) {
  if (!sizeAcceptable(area) || area.left < -kMaxSide * 4 || area.top < -kMaxSide * 4 || area.left > kMaxSide * 4 ||
      area.top > kMaxSide * 4)
    return {};
  return intersect({area.left, area.top, area.width, area.height}, rootRect(display));
}

bool isXrgb(const XImage* image) {
  return image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
         image->blue_mask == 0xff && image->byte_order == LSBFirst;
}

// Whether the pixels can be read at all: a pixmap's image comes back without the colour masks,
// and guessing them would give a black picture.
bool layoutKnown(const XImage* image) { return image->red_mask && image->green_mask && image->blue_mask; }

// The common X pixel (blue in the low byte, no alpha) as opaque RGBA: most of a capture's own work
// apart from compression, written so that the compiler turns it into vector instructions.
void xrgbToRgba(const uint32_t* __restrict in, uint32_t* __restrict out, int count) {
  for (int x = 0; x < count; ++x) {
    const uint32_t p = in[x];
    out[x] = 0xff000000u | ((p & 0xffu) << 16) | (p & 0xff00u) | ((p >> 16) & 0xffu);
  }
}

// A compositing manager's 32-bit frames hold premultiplied alpha in the high byte: as straight RGBA,
// so that a rounded corner stays see-through instead of turning black.
void argbToRgba(const uint32_t* __restrict in, uint32_t* __restrict out, int count) {
  for (int x = 0; x < count; ++x) {
    const uint32_t p = in[x], a = p >> 24;
    if (a == 0xff || a == 0) {
      out[x] = a == 0 ? 0 : 0xff000000u | ((p & 0xffu) << 16) | (p & 0xff00u) | ((p >> 16) & 0xffu);
      continue;
    }
    auto straight = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
    out[x] = (a << 24) | (straight(p & 0xffu) << 16) | (straight((p >> 8) & 0xffu) << 8) | straight((p >> 16) & 0xffu);
  }
}

// Rows [first, last) of the X image into `into` at (dx, dy + row).
void copyRows(XImage* image, int first, int last, Image& into, int dx, int dy) {
  for (int y = first; y < last; ++y) {
    uint32_t* out = reinterpret_cast<uint32_t*>(into.row(dy + y)) + dx;
    const auto* in = reinterpret_cast<const uint32_t*>(image->data + static_cast<size_t>(y) * image->bytes_per_line);
    if (isXrgb(image)) {
      if (image->depth == 32) argbToRgba(in, out, image->width);
      else xrgbToRgba(in, out, image->width);
      continue;
    }
    for (int x = 0; x < image->width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      auto channel = [p](unsigned long mask) -> uint32_t {
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        const unsigned long max = mask >> shift;
        return static_cast<uint32_t>(((p & mask) >> shift) * 255 / max);
      };
      out[x] = 0xff000000u | (channel(image->blue_mask) << 16) | (channel(image->green_mask) << 8) |
               channel(image->red_mask);
    }
  }
}

// Copies an XImage into `into` at (dx, dy) as RGBA, a large one in strips side by side.
void copyPixels(XImage* image, Image& into, int dx, int dy) {
  const size_t rows = static_cast<size_t>(image->height);
  const size_t count = stripCount(static_cast<size_t>(image->bytes_per_line) * rows, rows);
  runStrips(count, [&](size_t i) {
    copyRows(image, static_cast<int>(stripStart(i, count, rows)), static_cast<int>(stripStart(i + 1, count, rows)), into,
             dx, dy);
  });
}

// After a 32-bit frame's pixels were copied: whether any of them shows (a frame the compositor has
// not painted is wholly transparent), and the image marked opaque only when every pixel is.
bool settleAlpha(Image& image) {
  bool shown = false, opaque = true;
  for (size_t i = 3; i < image.pixels.size(); i += 4) {
    shown |= image.pixels[i] != 0;
    opaque &= image.pixels[i] == 0xff;
  }
  image.opaque = opaque;
  return shown;
}

// The area's image, transparent where it is off-screen, with the on-screen part still to be drawn.
void prepareCanvas(const ScreenArea& area, const Rect& visible, Image& into) {
  into.reshape(static_cast<int>(area.width), static_cast<int>(area.height));
  into.opaque = visible.w == area.width && visible.h == area.height;
  if (!into.opaque) std::fill(into.pixels.begin(), into.pixels.end(), 0);
}

struct XImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

}  // namespace

X11ScreenImages::~X11ScreenImages() { releaseSegment(); }

bool X11ScreenImages::ensureSegment(Display* display, size_t bytes) {
  if (segmentGeneration_ != x11_.generation()) {
    // Attached to a server that went away: let it go without a word to the new one.
    if (segmentBytes_) shmdt(segment_.shmaddr);
    segment_ = {};
    segmentBytes_ = 0;
    shmBroken_ = false;
    segmentGeneration_ = x11_.generation();
  }
  if (segmentBytes_ >= bytes) return true;
  releaseSegment();
  if (shmBroken_ || !XShmQueryExtension(display)) return false;
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* address = shmat(id, nullptr, 0);
  // Marked for removal at once: the kernel frees it when both we and the server have detached.
  shmctl(id, IPC_RMID, nullptr);
  if (address == reinterpret_cast<void*>(-1)) return false;
  segment_.shmid = id;
  segment_.shmaddr = static_cast<char*>(address);
  segment_.readOnly = False;
  X11ErrorTrap trap(display);
  XShmAttach(display, &segment_);
  if (trap.failed()) {
    shmdt(address);
    segment_ = {};
    shmBroken_ = true;
    return false;
  }
  segmentBytes_ = bytes;
  return true;
}

void X11ScreenImages::releaseSegment() {
  if (!segmentBytes_) return;
  Display* display = segmentGeneration_ == x11_.generation() ? x11_.display() : nullptr;
  if (display) {
    XShmDetach(display, &segment_);
    XSync(display, False);
  }
  shmdt(segment_.shmaddr);
  segment_ = {};
  segmentBytes_ = 0;
}

bool X11ScreenImages::shmGrab(Display* display, Drawable drawable, const PixelFormat& format, int x, int y, int w,
                              int h, Image& into, int dx, int dy) {
  // Sized for the whole screen at least, so that later grabs reuse it.
  const Rect root = rootRect(display);
  const size_t need = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  if (!ensureSegment(display, std::max(need, static_cast<size_t>(root.w * root.h * 4)))) return false;
  std::unique_ptr<XImage, XImageDeleter> image(XShmCreateImage(display, format.visual,
                                                               static_cast<unsigned>(format.depth), ZPixmap,
                                                               segment_.shmaddr, &segment_, static_cast<unsigned>(w),
                                                               static_cast<unsigned>(h)));
  if (!image || static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(h) > segmentBytes_) return false;
  X11ErrorTrap trap(display);
  if (!XShmGetImage(display, drawable, image.get(), x, y, AllPlanes) || trap.failed()) return false;
  // A pixmap has no visual of its own, so the reply leaves the colour masks out: they are the
  // visual's that the pixels were drawn with.
  image->red_mask = format.visual->red_mask;
  image->green_mask = format.visual->green_mask;
  image->blue_mask = format.visual->blue_mask;
  if (!layoutKnown(image.get())) return false;
  copyPixels(image.get(), into, dx, dy);
  return true;
}

ScreenArea X11ScreenImages::inRootSpace(const ScreenArea& area) {
  const RootOrigin origin = rootSpace_.origin();
  return {area.left + origin.x, area.top + origin.y, area.width, area.height};
}

bool X11ScreenImages::grabArea(const ScreenArea& screenArea, Image& into) {
  Display* display = x11_.display();
  if (!display) return false;
  const ScreenArea area = inRootSpace(screenArea);
  const Rect visible = onScreenPart(display, area);
  if (visible.empty()) return false;
  prepareCanvas(area, visible, into);
  const int screen = DefaultScreen(display);
  return shmGrab(display, DefaultRootWindow(display), {DefaultVisual(display, screen), DefaultDepth(display, screen)},
                 static_cast<int>(visible.x), static_cast<int>(visible.y),
                 static_cast<int>(visible.w), static_cast<int>(visible.h), into, static_cast<int>(visible.x - area.left),
                 static_cast<int>(visible.y - area.top));
}

bool X11ScreenImages::grabWindow(int64_t handle, const ScreenArea& screenFrame, Image& into) {
  Display* display = x11_.display();
  if (!display || handle <= 0 || handle > 0xffffffffLL || !sizeAcceptable(screenFrame)) return false;
  int event, error;
  if (!XCompositeQueryExtension(display, &event, &error)) return false;
  X11ErrorTrap trap(display);
  const Window window = static_cast<Window>(handle);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || trap.failed() || attributes.map_state != IsViewable)
    return false;
  // A compositor redirects the top-level frame, which holds the window and its decorations: its
  // pixmap has the window's own pixels even where others cover it. Without a compositor there is
  // no such pixmap.
  Window top = window, parent = 0, root = 0;
  for (;;) {
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, top, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    top = parent;
  }
  XWindowAttributes frame;
  if (!XGetWindowAttributes(display, top, &frame) || trap.failed()) return false;
  // The box inside the frame window's pixmap (border included): some managers draw invisible
  // resize borders around it, which belong to no picture of the window.
  const ScreenArea box = inRootSpace(screenFrame);
  const int64_t inX = box.left - frame.x, inY = box.top - frame.y;
  const int64_t frameWidth = frame.width + 2 * frame.border_width, frameHeight = frame.height + 2 * frame.border_width;
  if (inX < 0 || inY < 0 || inX + box.width > frameWidth || inY + box.height > frameHeight) return false;
  const Pixmap pixmap = XCompositeNameWindowPixmap(display, top);
  if (trap.failed()) return false;
  into.reshape(static_cast<int>(box.width), static_cast<int>(box.height));
  into.opaque = true;
  bool grabbed = shmGrab(display, pixmap, {frame.visual, frame.depth}, static_cast<int>(inX), static_cast<int>(inY),
                         static_cast<int>(box.width), static_cast<int>(box.height), into, 0, 0);
  XFreePixmap(display, pixmap);
  if (grabbed && frame.depth == 32) grabbed = settleAlpha(into);
  return grabbed;
}

GrabToolRun X11ScreenImages::grabAreaToFile(const ScreenArea& screenArea, const std::string& path) {
  Display* display = x11_.requireDisplay();
  const ScreenArea area = inRootSpace(screenArea);
  const Rect visible = onScreenPart(display, area);
  if (visible.empty()) return {true, {}, 1};
  Image image;
  prepareCanvas(area, visible, image);
  X11ErrorTrap trap(display);
  std::unique_ptr<XImage, XImageDeleter> grabbed(XGetImage(display, DefaultRootWindow(display),
                                                           static_cast<int>(visible.x), static_cast<int>(visible.y),
                                                           static_cast<unsigned>(visible.w),
                                                           static_cast<unsigned>(visible.h), AllPlanes, ZPixmap));
  if (!grabbed || trap.failed()) return {true, {}, 1};
  copyPixels(grabbed.get(), image, static_cast<int>(visible.x - area.left), static_cast<int>(visible.y - area.top));
  return {true, {}, codec_.writePng(image, path) == PngWrite::written ? 0 : 1};
}

}  // namespace mirvane::linux_backend
