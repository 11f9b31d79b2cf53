#pragma once
// Brings an element that the containers scrolling it hide, wholly or in part, into their view.
// Toolkits differ: some scroll on AT-SPI's request; GTK 3 does not, but its scrolled containers
// bring a child that takes the keyboard focus into view; Qt 5 item views do neither and keep
// their scroll bars out of the accessible tree, so their rows are brought in with the wheel. The
// wheel is not turned here: this tells where it would reach the list and how far, and the
// accessibility service decides whether to lend the user's pointer for it. GTK 4 refuses both the
// request and the focus for a row far away, and its scroll areas list their scroll bars, whose
// value is set.
#include <atspi/atspi.h>

#include <optional>

#include "platform/linux/atspi/AtspiAppSpace.h"
#include "platform/linux/atspi/AtspiHitTest.h"

namespace mirvane::linux_backend {

class ScrollIntoView {
 public:
  ScrollIntoView(WindowHits& hits, AppSpaces& spaces) : hits_(hits), spaces_(spaces) {}

  // The action's result: success when the element ends wholly inside its scrolled views,
  // by the toolkit's own scrolling, by the focus or by its scroll area's scroll bar.
  AxResult bring(AtspiAccessible* a);
  // The point (root pixels) over the item view hiding the element where a wheel reaches that view
  // alone, and how far its content must move (> 0 up); nothing when no wheel would help.
  struct WheelTarget {
    int x = 0, y = 0;
    int distance = 0;
  };
  std::optional<WheelTarget> wheelTarget(AtspiAccessible* a);

 private:
  bool byFocus(AtspiAccessible* a);
  bool byScrollBar(AtspiAccessible* a);
  // Whether a wheel turned at (x, y) reaches the item view `view` and nothing else: its window is
  // the topmost there and the deepest element under the point is the view or a row of it (or a
  // cell or label in a row), never a control that the wheel would change.
  bool wheelReaches(AtspiAccessible* view, int x, int y);

  WindowHits& hits_;
  AppSpaces& spaces_;
};

}  // namespace mirvane::linux_backend
