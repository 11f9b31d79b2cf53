#pragma once
// Brings an element that the containers scrolling it hide, wholly or in part, into their view.
// Toolkits differ: some scroll on AT-SPI's request; GTK 3 does not, but its scrolled containers
// bring a child that takes the keyboard focus into view; Qt 5 item views do neither and keep
// their scroll bars out of the accessible tree, so their rows are brought in with the wheel,
// turned over the list with the pointer lent for the moment. GTK 4 refuses both the request and
// the focus for a row far away, and its scroll areas list their scroll bars, whose value is set.
#include <atspi/atspi.h>

#include "platform/linux/atspi/AtspiAppSpace.h"
#include "platform/linux/atspi/AtspiHitTest.h"
#include "platform/linux/x11/X11PointerWheel.h"

namespace mirvane::linux_backend {

class ScrollIntoView {
 public:
  ScrollIntoView(WindowHits& hits, AppSpaces& spaces, X11PointerWheel& wheel)
      : hits_(hits), spaces_(spaces), wheel_(wheel) {}

  // The action's error number: success when the element ends wholly inside its scrolled views.
  int bring(AtspiAccessible* a);

 private:
  bool byFocus(AtspiAccessible* a);
  bool byScrollBar(AtspiAccessible* a);
  bool byWheel(AtspiAccessible* a);
  // Whether a wheel turned at (x, y) reaches the item view `view` and nothing else: its window is
  // the topmost there and the deepest element under the point is the view or a row of it (or a
  // cell or label in a row), never a control that the wheel would change.
  bool wheelReaches(AtspiAccessible* view, int x, int y);

  WindowHits& hits_;
  AppSpaces& spaces_;
  X11PointerWheel& wheel_;
};

}  // namespace mirvane::linux_backend
