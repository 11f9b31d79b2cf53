#include "platform/linux/wayland/WaylandScreenImages.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/common/ChildProcess.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace mirvane::linux_backend {
namespace {

constexpr auto kCopyTimeout = std::chrono::seconds(5);
constexpr auto kGrimTimeout = std::chrono::seconds(20);

// The frame's events: the buffer it wants, then ready or failed.
struct FrameState {
  uint32_t format = 0, width = 0, height = 0, stride = 0;
  bool described = false, bufferDone = false, ready = false, failed = false, yInverted = false;
};

const zwlr_screencopy_frame_v1_listener kFrame = {
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height, uint32_t stride) {
      auto& f = *static_cast<FrameState*>(data);
      f = FrameState{format, width, height, stride, true};
    },
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
      static_cast<FrameState*>(data)->yInverted = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    },
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) { static_cast<FrameState*>(data)->ready = true; },
    [](void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameState*>(data)->failed = true; },
    [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
    [](void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameState*>(data)->bufferDone = true; },
};

// The 32-bit formats compositors offer for shared memory, as the byte offsets of red, green and
// blue in each little-endian pixel; nothing for another format.
struct ChannelOffsets {
  int r, g, b;
};
std::optional<ChannelOffsets> channelsOf(uint32_t format) {
  switch (format) {
    case WL_SHM_FORMAT_ARGB8888:
    case WL_SHM_FORMAT_XRGB8888: return ChannelOffsets{2, 1, 0};
    case WL_SHM_FORMAT_ABGR8888:
    case WL_SHM_FORMAT_XBGR8888: return ChannelOffsets{0, 1, 2};
    default: return std::nullopt;
  }
}

struct Box {
  int64_t left, top, right, bottom;
  bool empty() const { return right <= left || bottom <= top; }
};

Box intersect(const Box& a, const Box& b) {
  return Box{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// How a copy's buffer is read in the order the screen shows it: the byte offset of the shown
// top-left pixel, and how far one shown pixel across and one down lie in the buffer. The buffer
// holds the output's pixels unturned (and may be upside down); the output's transform turns them
// a quarter at a time counter-clockwise, after mirroring them left to right for a flipped one.
struct Walk {
  int64_t start, across, down;
  int64_t shownWidth, shownHeight;
};
Walk walkOf(const WaylandScreenImages::Copy& copy, int32_t transform) {
  // Buffer rows, top first.
  const int64_t row = copy.yInverted ? -int64_t(copy.stride) : int64_t(copy.stride);
  const int64_t top = copy.yInverted ? int64_t(copy.height - 1) * copy.stride : 0;
  const int64_t right = int64_t(copy.width - 1) * 4, bottom = int64_t(copy.height - 1) * row;
  Walk w{top, 4, row, copy.width, copy.height};
  switch (transform & 3) {
    case 1: w = Walk{top + bottom, -row, 4, copy.height, copy.width}; break;
    case 2: w = Walk{top + right + bottom, -4, -row, copy.width, copy.height}; break;
    case 3: w = Walk{top + right, row, -4, copy.height, copy.width}; break;
    default: break;
  }
  if (transform & 4) {
    w.start += (w.shownWidth - 1) * w.across;
    w.across = -w.across;
  }
  return w;
}

}  // namespace

WaylandScreenImages::~WaylandScreenImages() { releaseBuffer(); }

void WaylandScreenImages::releaseBuffer() {
  if (mapped_) munmap(mapped_, mappedBytes_);
  if (memfd_ >= 0) close(memfd_);
  mapped_ = nullptr;
  mappedBytes_ = 0;
  memfd_ = -1;
}

bool WaylandScreenImages::reserve(size_t bytes) {
  if (mapped_ && mappedBytes_ >= bytes) return true;
  releaseBuffer();
  memfd_ = memfd_create("mirvane-screencopy", MFD_CLOEXEC);
  if (memfd_ < 0 || ftruncate(memfd_, static_cast<off_t>(bytes)) != 0) return false;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memfd_, 0);
  if (p == MAP_FAILED) return false;
  mapped_ = static_cast<uint8_t*>(p);
  mappedBytes_ = bytes;
  return true;
}

bool WaylandScreenImages::copyRegion(const WaylandOutput& output, int x, int y, int width, int height, Copy& into) {
  WaylandConnection& c = wayland_;
  FrameState state;
  zwlr_screencopy_frame_v1* frame =
      zwlr_screencopy_manager_v1_capture_output_region(c.screencopy(), 0, output.output, x, y, width, height);
  zwlr_screencopy_frame_v1_add_listener(frame, &kFrame, &state);
  const bool announcesDone = zwlr_screencopy_frame_v1_get_version(frame) >= 3;
  bool ok = c.dispatchUntil([&] { return state.failed || (state.described && (!announcesDone || state.bufferDone)); },
                            kCopyTimeout) &&
            !state.failed && channelsOf(state.format);
  const size_t bytes = size_t(state.stride) * state.height;
  wl_buffer* buffer = nullptr;
  if (ok && (ok = reserve(bytes))) {
    wl_shm_pool* pool = wl_shm_create_pool(c.shm(), memfd_, static_cast<int32_t>(mappedBytes_));
    buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(state.width), int32_t(state.height), int32_t(state.stride),
                                       state.format);
    wl_shm_pool_destroy(pool);
    zwlr_screencopy_frame_v1_copy(frame, buffer);
    ok = c.dispatchUntil([&] { return state.ready || state.failed; }, kCopyTimeout) && state.ready;
  }
  if (buffer) wl_buffer_destroy(buffer);
  zwlr_screencopy_frame_v1_destroy(frame);
  c.flush();
  if (!ok) return false;
  into = Copy{state.format, int(state.width), int(state.height), int(state.stride), state.yInverted, mapped_};
  return true;
}

bool WaylandScreenImages::grabArea(const ScreenArea& area, Image& into) {
  if (area.width <= 0 || area.height <= 0) return false;
  WaylandConnection* c = wayland_.connected();
  if (!c || !c->roundtrip()) return false;
  auto outputs = c->outputs();
  const Point origin = c->primaryOrigin();
  // The area in layout coordinates.
  const Box wanted{area.left + int64_t(origin.x), area.top + int64_t(origin.y), area.left + int64_t(origin.x) + area.width,
                   area.top + int64_t(origin.y) + area.height};
  double scale = 0;
  for (const auto* o : outputs) {
    if (intersect(wanted, Box{o->x, o->y, o->x + o->width, o->y + o->height}).empty()) continue;
    scale = std::max(scale, o->density());
  }
  if (scale == 0) scale = 1;
  const int64_t width = std::llround(area.width * scale), height = std::llround(area.height * scale);
  if (width > INT32_MAX / 4 || height > INT32_MAX / 4 || width * height > (int64_t{1} << 28)) return false;
  into.reshape(int(width), int(height));
  std::fill(into.pixels.begin(), into.pixels.end(), 0);
  int64_t covered = 0;
  for (const auto* o : outputs) {
    Box part = intersect(wanted, Box{o->x, o->y, o->x + o->width, o->y + o->height});
    if (part.empty()) continue;
    Copy copy;
    if (!copyRegion(*o, int(part.left - o->x), int(part.top - o->y), int(part.right - part.left),
                    int(part.bottom - part.top), copy))
      return false;
    const ChannelOffsets ch = *channelsOf(copy.format);
    const Walk walk = walkOf(copy, o->transform);
    // The part's place in the image, at the image's density; each image pixel takes the copy's
    // pixel under it (the same pixel when the densities agree).
    const int64_t dx0 = std::llround((part.left - wanted.left) * scale), dy0 = std::llround((part.top - wanted.top) * scale);
    const int64_t dx1 = std::llround((part.right - wanted.left) * scale), dy1 = std::llround((part.bottom - wanted.top) * scale);
    for (int64_t dy = dy0; dy < dy1; ++dy) {
      const uint8_t* src = copy.pixels + walk.start + (dy - dy0) * walk.shownHeight / (dy1 - dy0) * walk.down;
      uint8_t* dst = into.row(int(dy)) + dx0 * 4;
      for (int64_t dx = dx0; dx < dx1; ++dx, dst += 4) {
        const uint8_t* p = src + (dx - dx0) * walk.shownWidth / (dx1 - dx0) * walk.across;
        dst[0] = p[ch.r];
        dst[1] = p[ch.g];
        dst[2] = p[ch.b];
        dst[3] = 255;
      }
    }
    covered += (dx1 - dx0) * (dy1 - dy0);
  }
  into.opaque = covered == width * height;
  return true;
}

bool WaylandScreenImages::grabWindow(int64_t handle, const ScreenArea& frame, Image& into) {
  if (!shownWhole_(handle, frame)) return false;
  return grabArea(frame, into);
}

GrabToolRun WaylandScreenImages::grabAreaToFile(const ScreenArea& area, const std::string& path) {
  GrabToolRun run;
  WaylandConnection* c = wayland_.connected();
  if (!c) {
    run.launchError = "no Wayland compositor to grab from";
    return run;
  }
  const Point origin = c->primaryOrigin();
  // grim takes the area in layout coordinates; the path is one argument, never a shell word.
  std::string geometry = std::to_string(area.left + int64_t(origin.x)) + "," + std::to_string(area.top + int64_t(origin.y)) +
                         " " + std::to_string(area.width) + "x" + std::to_string(area.height);
  ChildResult result = runChild({"grim", "-g", geometry, "--", path}, kGrimTimeout);
  if (result.status == -1 && !result.timedOut) {
    run.launchError = "grim could not be started";
    return run;
  }
  run.started = true;
  run.exitStatus = result.status;
  return run;
}

}  // namespace mirvane::linux_backend
