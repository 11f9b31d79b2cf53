#pragma once
// The one conversion between an application's own coordinates and X root pixels. Toolkits answer
// "screen" extents in their own space: GTK 4 on X11 relative to its toplevel, and an application
// drawn at a scale (GDK_SCALE=2, QT_SCALE_FACTOR=2) in its logical pixels. Each window's space is
// found by comparing the extents its frame reports with the X window's geometry, so every method
// sees root pixels, and a point asked of the application goes the other way.
#include <atspi/atspi.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11/EwmhReader.h"

namespace mirvane::linux_backend {

// root = origin + own * scale, on both axes.
struct AppSpace {
  double scale = 1;
  double originX = 0;
  double originY = 0;
  // Boxes relative to the window (GTK 4), whose popovers are surfaces of their own.
  bool windowRelative = false;
  bool operator==(const AppSpace&) const = default;
};

// An X client window (root pixels) and the extents its toolkit reports for its frame.
struct ReportedFrame {
  AtspiRect client{};
  AtspiRect reported{};
};
// The space a window placed so speaks: its scale is the ratio of the sizes (in steps of a
// quarter, 1 to 4), and it is window-relative when the frame reports its corner at 0,0 while the
// X window lies elsewhere.
AppSpace spaceOfPlacement(const ReportedFrame& placement);
// The space of what a popover holds, in a window-relative application whose window speaks
// `window`: GTK 4 reports the popover as if it lay at its parent widget's corner inside the window,
// while it is a popup window of its own (`popover.client`).
AppSpace spaceOfPopover(const AppSpace& window, const ReportedFrame& popover);

class AppSpaces {
 public:
  explicit AppSpaces(EwmhReader& ewmh) : ewmh_(ewmh) {}

  // The element's screen extents in root pixels; nothing when it has no Component or the read
  // failed.
  std::optional<AtspiRect> extents(AtspiAccessible* a);
  // A box as the element's application reported it, in root pixels.
  AtspiRect toRoot(AtspiAccessible* a, const AtspiRect& own);
  // Root pixels to one of the application's own pixels, where the element is.
  double scaleOf(AtspiAccessible* a) { return spaceOf(a).scale; }
  // A root point in the space of the element's application (for its hit test).
  void toOwn(AtspiAccessible* a, int& x, int& y);
  // Windows move and applications come and go between requests: spaces are found anew.
  void beginRequest();

 private:
  struct Window {
    std::string path;
    AppSpace space;
  };
  const std::vector<Window>& windowsOf(AtspiAccessible* a);
  AppSpace windowSpaceOf(AtspiAccessible* a);
  AppSpace spaceOf(AtspiAccessible* a);
  // The popover space of an element inside an open popover of a window-relative application.
  std::optional<AppSpace> popoverSpaceOf(AtspiAccessible* a, const AppSpace& window);
  const std::vector<AtspiRect>& popupsOf(AtspiAccessible* a);

  EwmhReader& ewmh_;
  std::optional<std::vector<ManagedWindow>> xWindows_;  // read once a request
  std::optional<std::vector<ManagedWindow>> xShown_;    // with the popups, read once a request
  std::map<std::string, std::vector<Window>> known_;    // by application bus name
  std::map<std::string, std::vector<AtspiRect>> popups_;  // by application bus name
  // By bus name and path: the popover space an element and its descendants are in, or none.
  std::map<std::pair<std::string, std::string>, std::optional<AppSpace>> popoverSpaces_;
};

}  // namespace mirvane::linux_backend
