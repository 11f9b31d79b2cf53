#pragma once
// What the window manager publishes about the desktop (EWMH hints on the root and on each managed
// window) and what the X server knows of each window, read in a few batched round trips.
// Coordinates here are X root coordinates: pixels, origin at the root's top-left corner, y down.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11/WindowWatch.h"
#include "platform/linux/x11/X11Connection.h"

namespace mirvane::linux_backend {

struct Monitor {
  std::string name;
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool primary = false;
};

struct ManagedWindow {
  xcb_window_t id = 0;
  xcb_window_t frame = 0;         // the root's child that holds it: its manager's frame, or itself
  bool managed = true;            // false: a shown top-level that is no window of the list (a menu)
  std::optional<uint32_t> pid;    // from _NET_WM_PID, else from the X-Resource extension
  std::optional<std::string> title;
  std::optional<std::string> wmClass;  // the class part of WM_CLASS
  bool viewable = false;          // mapped and not hidden by the window manager
  bool desktop = false;           // the desktop background, not a window of its own
  int64_t layer = 0;              // 0 for normal windows, higher for docks, menus and windows kept above
  bool hasGeometry = false;
  int32_t x = 0, y = 0, width = 0, height = 0;  // outer frame (decorations included), root coordinates
};

// Which windows a listing holds.
enum class Listed {
  windows,    // the windows a user would call windows (the manager's clients)
  everyShown  // those and every other shown top-level (menus, tooltips): all that can cover a point
};

class EwmhReader {
 public:
  explicit EwmhReader(X11Connection& x11) : x11_(x11) {}
  EwmhReader(const EwmhReader&) = delete;
  EwmhReader& operator=(const EwmhReader&) = delete;

  xcb_connection_t* connection();
  // As connection(), but throws PlatformFault(noDisplay) when there is no display.
  xcb_connection_t* requireConnection();
  xcb_window_t root();

  // RandR monitors, the primary one first (else the one at the root's origin, else the first);
  // one monitor covering the root when RandR has none.
  std::vector<Monitor> monitors();
  // The work area of the current desktop, root coordinates; nothing when the window manager sets none.
  std::optional<Monitor> workArea();

  // The window manager's clients (else, with no manager publishing a list, the named top-level
  // windows that are not override-redirect), front to back as the X server stacks their frames,
  // with owner, title, class, state and frame.
  std::vector<ManagedWindow> windowsFrontToBack(Listed listed = Listed::windows);
  // The same windows with their owners only (id and pid set), in no particular order.
  std::vector<ManagedWindow> windowOwners();
  // The window the window manager calls active, if any.
  std::optional<xcb_window_t> activeWindow();
  // Owner pids of `windows`, in the same order.
  std::vector<std::optional<uint32_t>> ownerPids(const std::vector<xcb_window_t>& windows);

  // The window watch's count of changes after a round trip: every change made before the call is
  // counted (see WindowWatch).
  uint64_t settledChanges() { return watch_.settledCount(); }
  // Waits until a change after `count` is notified, at most `timeout`; true when one was.
  bool awaitChange(uint64_t count, std::chrono::microseconds timeout) {
    return watch_.awaitChangeAfter(count, timeout);
  }

  // Asks the window manager to activate `window` (raise, focus, switch desktop), as a pager would,
  // with the server's current time, so that no focus-stealing rule takes it for a stale request.
  void requestActivation(xcb_window_t window);
  // The X server's time now, read from the PropertyNotify of a zero-length change on a window of
  // our own; XCB_CURRENT_TIME when it cannot be read.
  xcb_timestamp_t serverTime();

  enum AtomId {
    kNetClientList,
    kNetClientListStacking,
    kNetActiveWindow,
    kNetWmPid,
    kNetWmName,
    kUtf8String,
    kNetWmWindowType,
    kTypeDesktop,
    kTypeDock,
    kTypeToolbar,
    kTypeMenu,
    kTypeDropdownMenu,
    kTypePopupMenu,
    kTypeTooltip,
    kTypeNotification,
    kNetWmState,
    kStateHidden,
    kStateAbove,
    kNetFrameExtents,
    kNetWorkarea,
    kNetCurrentDesktop,
    kNetSupportingWmCheck,
    kAtomCount
  };
  xcb_atom_t atom(AtomId id);

 private:
  // What a managed window's properties say, kept until the window watch reports a change.
  struct KeptWindow {
    std::optional<uint32_t> pid;
    std::optional<std::string> title;
    std::optional<std::string> wmClass;
    bool desktop = false;
    bool hidden = false;
    int64_t layer = 0;
    bool hasExtents = false;
    uint32_t left = 0, right = 0, top = 0, bottom = 0;  // frame extents
    xcb_window_t frame = 0;
  };

  // The clients and the X server's stacking, read in one round trip.
  struct Stack {
    bool managerLists = false;               // a window manager publishes its clients
    std::vector<xcb_window_t> clients;       // its clients, bottom to top as far as it says
    std::vector<xcb_window_t> topLevels;     // the root's children, bottom to top
    xcb_window_t active = XCB_WINDOW_NONE;   // the window the manager calls active
  };
  // Moves the active window of `list` (front to back) before the windows above it that leave it
  // wholly uncovered.
  static void bringActiveForward(std::vector<ManagedWindow>& list, xcb_window_t active);
  Stack readStack(xcb_connection_t* c);
  // Top-level windows that are shown and can be seen: mapped InputOutput children of the root.
  struct TopLevel {
    xcb_window_t id = 0;
    bool overrideRedirect = false;
    int32_t x = 0, y = 0, width = 0, height = 0;
  };
  std::vector<TopLevel> shownTopLevels(xcb_connection_t* c, const std::vector<xcb_window_t>& topLevels);
  // The root's child that holds each window (0 for a window that is gone); the windows between a
  // window and its frame are followed from then on.
  std::vector<xcb_window_t> framesOf(xcb_connection_t* c, const std::vector<xcb_window_t>& windows);

  bool internAtoms();
  // Drops what is kept of windows the watch reports changed (all of it after a lost watch or a
  // new connection), and forgets the manager checked when its check window changed. keptMutex_ held.
  void forgetChanged();
  // Owner pids as the server tells them now, for windows in either order.
  std::vector<std::optional<uint32_t>> readOwnerPids(const std::vector<xcb_window_t>& windows);
  // The property requests sent for one window, read by readKept.
  struct PropertyRequests {
    xcb_get_property_cookie_t netName, name, wmClass, type, state, extents;
  };
  KeptWindow readKept(xcb_connection_t* c, xcb_window_t id, const PropertyRequests& asked, std::optional<uint32_t> pid);

  X11Connection& x11_;
  std::mutex atomsMutex_;
  uint64_t atomsGeneration_ = 0;  // the connection the atoms were asked on
  std::mutex timeWindowMutex_;
  xcb_window_t timeWindow_ = 0;  // unmapped, input only; it goes with the connection
  uint64_t timeWindowGeneration_ = 0;
  bool haveAtoms_ = false;
  xcb_atom_t atoms_[kAtomCount] = {};
  std::mutex atomNamesMutex_;
  std::map<xcb_atom_t, std::string> atomNames_;  // monitor names already asked for
  std::mutex keptMutex_;
  WindowWatch watch_;
  std::map<xcb_window_t, KeptWindow> kept_;  // by window, for the windows listed last
  // The last list of windows and the watch's count before it was read: answered again while the
  // count stays (nothing on the desktop changed since).
  struct KeptListing {
    uint64_t settled = 0;
    uint64_t generation = 0;
    std::vector<ManagedWindow> windows;
  };
  std::optional<KeptListing> listing_;
  uint64_t keptGeneration_ = 0;              // the connection they were read on
  xcb_window_t trustedCheck_ = 0;            // the running manager's check window, once checked
};

}  // namespace mirvane::linux_backend
