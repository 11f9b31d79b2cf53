#pragma once
// The helper's connection to a wlroots compositor (WAYLAND_DISPLAY), opened on first use, and the
// globals the Wayland facilities speak through: outputs with their logical place (xdg-output),
// the seat, shared memory, and the managers of virtual input, screen copies, toplevels and the
// clipboard. A compositor that goes away is noticed; the request that used it is told, and a later
// request connects again.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DisplayLink.h"
#include "platform/Geometry.h"

struct wl_display;
struct wl_registry;
struct wl_output;
struct wl_seat;
struct wl_shm;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwlr_screencopy_manager_v1;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_data_control_manager_v1;

namespace mirvane::linux_backend {

// One output as the compositor describes it. Logical values are in layout coordinates (the
// compositor's global space, in points); the mode is in device pixels.
struct WaylandOutput {
  uint32_t globalName = 0;
  wl_output* output = nullptr;
  zxdg_output_v1* xdgOutput = nullptr;
  std::string name;
  int32_t x = 0, y = 0, width = 0, height = 0;  // logical
  int32_t pixelWidth = 0, pixelHeight = 0;      // current mode, as the output's buffer holds it
  int32_t scale = 1;
  int32_t transform = 0;   // how the buffer is turned (quarter turns) and mirrored for the screen
  bool described = false;  // xdg-output told its logical place

  // The mode's size as the screen shows it: a quarter-turned output is as tall as its mode is wide.
  int32_t shownPixelWidth() const { return transform & 1 ? pixelHeight : pixelWidth; }
  int32_t shownPixelHeight() const { return transform & 1 ? pixelWidth : pixelHeight; }
  // Device pixels per point; a fractional scale shows only in the mode's size against the logical one.
  double density() const { return shownPixelWidth() > 0 && width > 0 ? double(shownPixelWidth()) / width : double(scale); }
};

// A toplevel as the foreign-toplevel protocol reports it, complete after its first "done".
struct WaylandToplevel {
  zwlr_foreign_toplevel_handle_v1* handle = nullptr;
  std::string title, appId;
  bool activated = false, minimized = false, maximized = false, fullscreen = false;
  bool complete = false;
  bool closed = false;
};

// The protocols the backend needs, by interface name, and the lowest versions it speaks.
struct RequiredGlobal {
  const char* interface;
  uint32_t version;
};
extern const RequiredGlobal kRequiredGlobals[];
extern const size_t kRequiredGlobalCount;

class WaylandConnection final : public DisplayLink {
 public:
  WaylandConnection() = default;
  ~WaylandConnection() override;
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  // Whether WAYLAND_DISPLAY names a compositor that answers and offers every required protocol;
  // `missing` names the first one it lacks.
  static bool compositorOffersProtocols(std::string* missing = nullptr);

  // The connection with its globals bound and the outputs described, or nullptr when there is no
  // compositor (or it went away and cannot be reached again yet).
  WaylandConnection* connected();
  // As connected(), but throws PlatformFault(noDisplay) instead of answering nullptr.
  WaylandConnection& require();
  // Sends what is queued and waits until the compositor handled it, dispatching its events;
  // false (and the connection marked lost) when the compositor went away.
  bool roundtrip();
  // Sends what is queued without waiting.
  bool flush();
  // Dispatches the compositor's events until `done` holds, for at most `timeout`; false when it
  // did not come to hold (the compositor went away or stayed silent).
  bool dispatchUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Runs `made` each time a connection has been opened and its globals bound.
  void whenConnected(std::function<void()> made) { whenConnected_ = std::move(made); }
  // Counts the connections opened so far: objects made on an earlier one must be made again.
  uint64_t generation() const { return generation_; }

  wl_display* display() const { return display_; }
  wl_seat* seat() const { return seat_; }
  wl_shm* shm() const { return shm_; }
  zwlr_virtual_pointer_manager_v1* pointerManager() const { return pointerManager_; }
  zwp_virtual_keyboard_manager_v1* keyboardManager() const { return keyboardManager_; }
  zwlr_screencopy_manager_v1* screencopy() const { return screencopy_; }
  zwlr_data_control_manager_v1* dataControl() const { return dataControl_; }

  // The described outputs, the primary first: the one at the layout's origin, else the first.
  std::vector<const WaylandOutput*> outputs() const;
  // The primary output's corner in layout coordinates: global points are relative to it.
  Point primaryOrigin() const;
  // The box around every output, layout coordinates.
  Rect layoutBox() const;
  // The toplevels the compositor announced and did not close, in announcement order.
  std::vector<const WaylandToplevel*> toplevels() const;
  // Asks the compositor to activate (raise and focus) a toplevel, or to minimise or restore it.
  void activate(const WaylandToplevel& toplevel);

  void beginRequest() override;
  bool lostDuringRequest() override;

  // Registry and protocol callbacks (C listeners forward here).
  void onGlobal(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  void onGlobalRemove(uint32_t name);
  void onToplevel(zwlr_foreign_toplevel_handle_v1* handle);
  std::vector<std::unique_ptr<WaylandOutput>>& outputList() { return outputs_; }
  std::vector<std::unique_ptr<WaylandToplevel>>& toplevelList() { return toplevels_; }

 private:
  bool connect();
  void disconnect();
  void describeOutput(WaylandOutput& output);
  void markLost();

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_shm* shm_ = nullptr;
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  zwlr_virtual_pointer_manager_v1* pointerManager_ = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboardManager_ = nullptr;
  zwlr_screencopy_manager_v1* screencopy_ = nullptr;
  zwlr_foreign_toplevel_manager_v1* toplevelManager_ = nullptr;
  zwlr_data_control_manager_v1* dataControl_ = nullptr;
  std::vector<std::unique_ptr<WaylandOutput>> outputs_;
  std::vector<std::unique_ptr<WaylandToplevel>> toplevels_;
  std::function<void()> whenConnected_;
  uint64_t generation_ = 0;
  bool mayConnect_ = true;      // a connection may be tried: once per request after a failure
  bool used_ = false;           // the current request asked for the compositor
  bool lostInRequest_ = false;  // the compositor went away while the current request used it
};

}  // namespace mirvane::linux_backend
