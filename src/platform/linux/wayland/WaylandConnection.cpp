#include "platform/linux/wayland/WaylandConnection.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/PlatformFault.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace mirvane::linux_backend {

const RequiredGlobal kRequiredGlobals[] = {
    {"wl_seat", 1},
    {"wl_shm", 1},
    {"zxdg_output_manager_v1", 2},
    {"zwlr_virtual_pointer_manager_v1", 1},
    {"zwp_virtual_keyboard_manager_v1", 1},
    {"zwlr_screencopy_manager_v1", 1},
    {"zwlr_foreign_toplevel_manager_v1", 1},
};
const size_t kRequiredGlobalCount = std::size(kRequiredGlobals);

namespace {
constexpr auto kProbeTimeout = std::chrono::seconds(2);
}  // namespace

namespace {

WaylandConnection& self(void* data) { return *static_cast<WaylandConnection*>(data); }

const wl_registry_listener kRegistry = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
      self(data).onGlobal(registry, name, interface, version);
    },
    [](void* data, wl_registry*, uint32_t name) { self(data).onGlobalRemove(name); },
};

WaylandOutput& out(void* data) { return *static_cast<WaylandOutput*>(data); }

const wl_output_listener kOutput = {
    [](void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
       int32_t transform) { out(data).transform = transform; },
    [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
      if (flags & WL_OUTPUT_MODE_CURRENT) {
        out(data).pixelWidth = width;
        out(data).pixelHeight = height;
      }
    },
    [](void*, wl_output*) {},
    [](void* data, wl_output*, int32_t factor) { out(data).scale = factor; },
    [](void* data, wl_output*, const char* name) { out(data).name = name; },
    [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener kXdgOutput = {
    [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
      out(data).x = x;
      out(data).y = y;
    },
    [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
      out(data).width = width;
      out(data).height = height;
      out(data).described = true;
    },
    [](void*, zxdg_output_v1*) {},
    [](void* data, zxdg_output_v1*, const char* name) { out(data).name = name; },
    [](void*, zxdg_output_v1*, const char*) {},
};

WaylandToplevel& top(void* data) { return *static_cast<WaylandToplevel*>(data); }

const zwlr_foreign_toplevel_handle_v1_listener kToplevel = {
    [](void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) { top(data).title = title; },
    [](void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) { top(data).appId = appId; },
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
      WaylandToplevel& t = top(data);
      t.activated = t.minimized = t.maximized = t.fullscreen = false;
      const auto* begin = static_cast<const uint32_t*>(states->data);
      for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
        switch (begin[i]) {
          case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED: t.activated = true; break;
          case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED: t.minimized = true; break;
          case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MAXIMIZED: t.maximized = true; break;
          case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN: t.fullscreen = true; break;
          default: break;
        }
      }
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1*) { top(data).complete = true; },
    [](void* data, zwlr_foreign_toplevel_handle_v1*) { top(data).closed = true; },
    [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
};

const zwlr_foreign_toplevel_manager_v1_listener kToplevelManager = {
    [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
      self(data).onToplevel(handle);
    },
    [](void*, zwlr_foreign_toplevel_manager_v1*) {},
};

// Binds a global at the lower of the compositor's version and the one this backend speaks.
template <typename T>
T* bind(wl_registry* registry, uint32_t name, const wl_interface* interface, uint32_t offered) {
  uint32_t version = std::min<uint32_t>(offered, static_cast<uint32_t>(interface->version));
  return static_cast<T*>(wl_registry_bind(registry, name, interface, version));
}

}  // namespace

WaylandConnection::~WaylandConnection() { disconnect(); }

bool WaylandConnection::compositorOffersProtocols(std::string* missing) {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    if (missing) *missing = "a compositor";
    return false;
  }
  struct Offered {
    std::vector<std::pair<std::string, uint32_t>> globals;
  } offered;
  const wl_registry_listener listener = {
      [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t version) {
        static_cast<Offered*>(data)->globals.emplace_back(interface, version);
      },
      [](void*, wl_registry*, uint32_t) {},
  };
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, &offered);
  // A compositor that does not answer must not hold the helper's start: the wait is bounded.
  bool synced = false;
  static const wl_callback_listener kSynced = {[](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback* sync = wl_display_sync(display);
  wl_callback_add_listener(sync, &kSynced, &synced);
  const auto deadline = std::chrono::steady_clock::now() + kProbeTimeout;
  bool answered = true;
  while (answered && !synced) {
    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    wl_display_flush(display);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      wl_display_cancel_read(display);
      answered = false;
    } else {
      answered = wl_display_read_events(display) >= 0 && wl_display_dispatch_pending(display) >= 0;
    }
  }
  wl_callback_destroy(sync);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (!answered) {
    if (missing) *missing = "a compositor that answers";
    return false;
  }
  for (const auto& required : kRequiredGlobals) {
    bool found = std::any_of(offered.globals.begin(), offered.globals.end(), [&](const auto& g) {
      return g.first == required.interface && g.second >= required.version;
    });
    if (!found) {
      if (missing) *missing = required.interface;
      return false;
    }
  }
  return true;
}

void WaylandConnection::onGlobal(wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  const std::string_view i = interface;
  if (i == wl_output_interface.name) {
    auto output = std::make_unique<WaylandOutput>();
    output->globalName = name;
    output->output = bind<wl_output>(registry, name, &wl_output_interface, version);
    wl_output_add_listener(output->output, &kOutput, output.get());
    if (xdgOutputs_) describeOutput(*output);
    outputs_.push_back(std::move(output));
  } else if (i == wl_seat_interface.name && !seat_) {
    seat_ = bind<wl_seat>(registry, name, &wl_seat_interface, version);
  } else if (i == wl_shm_interface.name) {
    shm_ = bind<wl_shm>(registry, name, &wl_shm_interface, version);
  } else if (i == zxdg_output_manager_v1_interface.name) {
    xdgOutputs_ = bind<zxdg_output_manager_v1>(registry, name, &zxdg_output_manager_v1_interface, version);
    for (auto& output : outputs_) describeOutput(*output);
  } else if (i == zwlr_virtual_pointer_manager_v1_interface.name) {
    pointerManager_ = bind<zwlr_virtual_pointer_manager_v1>(registry, name, &zwlr_virtual_pointer_manager_v1_interface, version);
  } else if (i == zwp_virtual_keyboard_manager_v1_interface.name) {
    keyboardManager_ = bind<zwp_virtual_keyboard_manager_v1>(registry, name, &zwp_virtual_keyboard_manager_v1_interface, version);
  } else if (i == zwlr_screencopy_manager_v1_interface.name) {
    screencopy_ = bind<zwlr_screencopy_manager_v1>(registry, name, &zwlr_screencopy_manager_v1_interface, version);
  } else if (i == zwlr_foreign_toplevel_manager_v1_interface.name) {
    toplevelManager_ = bind<zwlr_foreign_toplevel_manager_v1>(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, version);
    zwlr_foreign_toplevel_manager_v1_add_listener(toplevelManager_, &kToplevelManager, this);
  } else if (i == zwlr_data_control_manager_v1_interface.name) {
    dataControl_ = bind<zwlr_data_control_manager_v1>(registry, name, &zwlr_data_control_manager_v1_interface, version);
  }
}

void WaylandConnection::describeOutput(WaylandOutput& output) {
  if (output.xdgOutput) return;
  output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, output.output);
  zxdg_output_v1_add_listener(output.xdgOutput, &kXdgOutput, &output);
}

void WaylandConnection::onGlobalRemove(uint32_t name) {
  auto gone = std::find_if(outputs_.begin(), outputs_.end(), [&](const auto& o) { return o->globalName == name; });
  if (gone == outputs_.end()) return;
  if ((*gone)->xdgOutput) zxdg_output_v1_destroy((*gone)->xdgOutput);
  wl_output_destroy((*gone)->output);
  outputs_.erase(gone);
}

void WaylandConnection::onToplevel(zwlr_foreign_toplevel_handle_v1* handle) {
  auto toplevel = std::make_unique<WaylandToplevel>();
  toplevel->handle = handle;
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kToplevel, toplevel.get());
  toplevels_.push_back(std::move(toplevel));
}

bool WaylandConnection::connect() {
  display_ = wl_display_connect(nullptr);
  if (!display_) return false;
  ++generation_;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistry, this);
  // The first round trip announces the globals, the second the outputs' and toplevels' details.
  if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
    disconnect();
    return false;
  }
  return true;
}

void WaylandConnection::disconnect() {
  if (!display_) return;
  // The proxies die with the connection; the compositor forgets them when it closes.
  for (auto& output : outputs_) {
    if (output->xdgOutput) zxdg_output_v1_destroy(output->xdgOutput);
    wl_output_destroy(output->output);
  }
  outputs_.clear();
  for (auto& toplevel : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
  toplevels_.clear();
  auto destroy = [](auto*& proxy) {
    if (proxy) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(proxy));
    proxy = nullptr;
  };
  destroy(seat_);
  destroy(shm_);
  destroy(xdgOutputs_);
  destroy(pointerManager_);
  destroy(keyboardManager_);
  destroy(screencopy_);
  destroy(toplevelManager_);
  destroy(dataControl_);
  destroy(registry_);
  wl_display_disconnect(display_);
  display_ = nullptr;
}

void WaylandConnection::markLost() {
  lostInRequest_ = true;
  mayConnect_ = false;
  disconnect();
}

WaylandConnection* WaylandConnection::connected() {
  used_ = true;
  if (!display_ && mayConnect_) {
    mayConnect_ = false;
    if (!connect()) return nullptr;
    if (whenConnected_) whenConnected_();
  }
  if (display_ && wl_display_get_error(display_) != 0) {
    markLost();
    return nullptr;
  }
  return display_ ? this : nullptr;
}

WaylandConnection& WaylandConnection::require() {
  WaylandConnection* c = connected();
  if (!c) throw PlatformFault(lostInRequest_ ? PlatformFault::Kind::displayLost : PlatformFault::Kind::noDisplay);
  return *c;
}

bool WaylandConnection::roundtrip() {
  if (!display_) return false;
  if (wl_display_roundtrip(display_) < 0) {
    markLost();
    return false;
  }
  return true;
}

bool WaylandConnection::flush() {
  if (!display_) return false;
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
    markLost();
    return false;
  }
  return true;
}

bool WaylandConnection::dispatchUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (display_ && !done()) {
    if (!flush()) return false;
    while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      wl_display_cancel_read(display_);
      return done();
    }
    if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) {
      markLost();
      return false;
    }
  }
  return display_ && done();
}

std::vector<const WaylandOutput*> WaylandConnection::outputs() const {
  std::vector<const WaylandOutput*> list;
  for (const auto& o : outputs_)
    if (o->described && o->width > 0 && o->height > 0) list.push_back(o.get());
  auto primary = std::find_if(list.begin(), list.end(), [](const WaylandOutput* o) { return o->x == 0 && o->y == 0; });
  if (primary != list.end()) std::rotate(list.begin(), primary, primary + 1);
  return list;
}

Point WaylandConnection::primaryOrigin() const {
  auto list = outputs();
  if (list.empty()) return {};
  return Point{static_cast<double>(list.front()->x), static_cast<double>(list.front()->y)};
}

Rect WaylandConnection::layoutBox() const {
  auto list = outputs();
  if (list.empty()) return {};
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  for (const auto* o : list) {
    left = std::min(left, o->x);
    top = std::min(top, o->y);
    right = std::max(right, o->x + o->width);
    bottom = std::max(bottom, o->y + o->height);
  }
  return Rect{double(left), double(top), double(right - left), double(bottom - top)};
}

std::vector<const WaylandToplevel*> WaylandConnection::toplevels() const {
  std::vector<const WaylandToplevel*> list;
  for (const auto& t : toplevels_)
    if (t->complete && !t->closed) list.push_back(t.get());
  return list;
}

void WaylandConnection::activate(const WaylandToplevel& toplevel) {
  if (!seat_) return;
  if (toplevel.minimized) zwlr_foreign_toplevel_handle_v1_unset_minimized(toplevel.handle);
  zwlr_foreign_toplevel_handle_v1_activate(toplevel.handle, seat_);
  flush();
}

void WaylandConnection::beginRequest() {
  used_ = false;
  lostInRequest_ = false;
  mayConnect_ = true;
  // A toplevel that closed is forgotten once no request can hold it any more.
  std::erase_if(toplevels_, [](const auto& t) {
    if (t->closed) zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
    return t->closed;
  });
}

bool WaylandConnection::lostDuringRequest() { return used_ && lostInRequest_; }

}  // namespace mirvane::linux_backend
