// The requests about one window that a pager sends the window manager (EWMH client messages to
// the root), and the state that tells afterwards whether they took effect.
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/linux/x11/X11WindowServer.h"
#include "platform/linux/x11/XcbSupport.h"

namespace mirvane::linux_backend {
namespace {

// Requests come from a pager: the window manager takes them as the user's own wish.
constexpr uint32_t kSourcePager = 2;
// _NET_WM_STATE actions.
constexpr uint32_t kStateRemove = 0;
constexpr uint32_t kStateAdd = 1;
// ICCCM's IconicState, asked for with WM_CHANGE_STATE.
constexpr uint32_t kIconicState = 3;
// _NET_MOVERESIZE_WINDOW: north-west gravity puts the frame's top-left corner at x, y; x, y,
// width and height are all given; the source sits in bits 12 to 15.
constexpr uint32_t kNorthWestGravity = 1;
constexpr uint32_t kAllFourGiven = 0xF00;
// X positions and sizes are 16-bit.
constexpr double kCoordinateMax = 32767;

enum Name { kCloseWindow, kMoveResizeWindow, kMaximizedVert, kMaximizedHorz, kChangeState, kNameCount };
constexpr std::array<const char*, kNameCount> kNames = {"_NET_CLOSE_WINDOW", "_NET_MOVERESIZE_WINDOW",
                                                        "_NET_WM_STATE_MAXIMIZED_VERT",
                                                        "_NET_WM_STATE_MAXIMIZED_HORZ", "WM_CHANGE_STATE"};

// The atoms of the requests, asked for together; all zero when the server did not answer.
std::array<xcb_atom_t, kNameCount> requestAtoms(xcb_connection_t* c) {
  std::array<xcb_intern_atom_cookie_t, kNameCount> cookies;
  for (size_t i = 0; i < kNames.size(); ++i)
    cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(kNames[i])), kNames[i]);
  std::array<xcb_atom_t, kNameCount> atoms{};
  for (size_t i = 0; i < kNames.size(); ++i)
    if (XcbPtr<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(c, cookies[i], nullptr)}) atoms[i] = reply->atom;
  return atoms;
}

// Sends the client message `type` about `window` to the root, where the window manager listens.
void sendToManager(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                   std::array<uint32_t, 5> data) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  std::copy(data.begin(), data.end(), event.data.data32);
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(c);
}

uint32_t xCoordinate(double v) {
  return static_cast<uint32_t>(static_cast<int32_t>(std::clamp(std::round(v), -kCoordinateMax, kCoordinateMax)));
}
uint32_t xSize(double v) { return static_cast<uint32_t>(std::clamp(std::round(v), 1.0, kCoordinateMax)); }

}  // namespace

std::optional<ManagedWindow> X11WindowServer::managed(int64_t number) {
  ewmh_.requireConnection();
  for (auto& w : ewmh_.windowsFrontToBack())
    if (w.id == number && !w.desktop) return std::move(w);
  return std::nullopt;
}

std::optional<WindowPlacement> X11WindowServer::placement(int64_t number) {
  std::optional<ManagedWindow> w = managed(number);
  if (!w) return std::nullopt;
  xcb_connection_t* c = ewmh_.requireConnection();
  const auto atoms = requestAtoms(c);
  auto state = propertyReply(c, requestProperty(c, w->id, ewmh_.atom(EwmhReader::kNetWmState)));
  const std::vector<uint32_t> states = cardinals(state.get());
  auto has = [&](xcb_atom_t a) { return a != 0 && std::find(states.begin(), states.end(), a) != states.end(); };

  WindowPlacement placement;
  placement.minimized = !w->viewable;
  placement.maximized = has(atoms[kMaximizedVert]) && has(atoms[kMaximizedHorz]);
  if (w->hasGeometry) {
    const Point corner = rootSpace_.origin().toGlobal(Point{static_cast<double>(w->x), static_cast<double>(w->y)});
    placement.bounds = WindowBounds{corner.x, corner.y, static_cast<double>(w->width), static_cast<double>(w->height)};
  }
  return placement;
}

bool X11WindowServer::requestClose(int64_t number) {
  if (!managed(number)) return false;
  xcb_connection_t* c = ewmh_.requireConnection();
  sendToManager(c, ewmh_.root(), static_cast<xcb_window_t>(number), requestAtoms(c)[kCloseWindow],
                {ewmh_.serverTime(), kSourcePager, 0, 0, 0});
  return true;
}

bool X11WindowServer::requestFrame(int64_t number, const WindowBounds& frame) {
  if (!managed(number)) return false;
  xcb_connection_t* c = ewmh_.requireConnection();
  const xcb_window_t window = static_cast<xcb_window_t>(number);
  // The request sizes the client; the frame adds the manager's decorations around it.
  auto extents = propertyReply(c, requestProperty(c, window, ewmh_.atom(EwmhReader::kNetFrameExtents), 4));
  std::vector<uint32_t> sides = cardinals(extents.get());  // left, right, top, bottom
  if (sides.size() != 4) sides.assign(4, 0);
  const Point corner = rootSpace_.origin().toRoot(Point{frame.x.value_or(0), frame.y.value_or(0)});
  sendToManager(c, ewmh_.root(), window, requestAtoms(c)[kMoveResizeWindow],
                {kNorthWestGravity | kAllFourGiven | (kSourcePager << 12), xCoordinate(corner.x), xCoordinate(corner.y),
                 xSize(frame.width.value_or(1) - sides[0] - sides[1]),
                 xSize(frame.height.value_or(1) - sides[2] - sides[3])});
  return true;
}

bool X11WindowServer::requestMinimize(int64_t number) {
  if (!managed(number)) return false;
  xcb_connection_t* c = ewmh_.requireConnection();
  sendToManager(c, ewmh_.root(), static_cast<xcb_window_t>(number), requestAtoms(c)[kChangeState],
                {kIconicState, 0, 0, 0, 0});
  return true;
}

bool X11WindowServer::requestMaximize(int64_t number) {
  if (!managed(number)) return false;
  xcb_connection_t* c = ewmh_.requireConnection();
  const auto atoms = requestAtoms(c);
  sendToManager(c, ewmh_.root(), static_cast<xcb_window_t>(number), ewmh_.atom(EwmhReader::kNetWmState),
                {kStateAdd, atoms[kMaximizedVert], atoms[kMaximizedHorz], kSourcePager, 0});
  return true;
}

bool X11WindowServer::requestRestore(int64_t number) {
  std::optional<ManagedWindow> w = managed(number);
  if (!w) return false;
  xcb_connection_t* c = ewmh_.requireConnection();
  const auto atoms = requestAtoms(c);
  sendToManager(c, ewmh_.root(), w->id, ewmh_.atom(EwmhReader::kNetWmState),
                {kStateRemove, atoms[kMaximizedVert], atoms[kMaximizedHorz], kSourcePager, 0});
  // Activating an iconified window is how a pager shows it again.
  if (!w->viewable) ewmh_.requestActivation(w->id);
  return true;
}

}  // namespace mirvane::linux_backend
