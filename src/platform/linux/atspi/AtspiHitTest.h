#pragma once
// Which element a click at a screen point reaches: the topmost window there, from the same list
// of managed windows (and owner pids) that the window methods use, then the deepest element of
// its application under the point. Also the raising of an application's window.
#include <atspi/atspi.h>

#include <optional>
#include <string>

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiAppSpace.h"
#include "platform/linux/x11/EwmhReader.h"

namespace mirvane::linux_backend {

class WindowHits {
 public:
  explicit WindowHits(EwmhReader& ewmh) : ewmh_(ewmh) {}

  // The topmost shown window whose frame (title bar and borders included) holds the point (root
  // coordinates), managed or not; the desktop background is no window.
  std::optional<ManagedWindow> windowAt(int x, int y);
  // The shown windows of `pid` that are no managed window (open menus, tooltips).
  size_t popupsOf(int pid);
  // Asks the window manager to activate (raise and focus) the managed window of `pid` titled
  // `title`, else its frontmost one; false when the process has none.
  bool activate(int pid, const std::string& title);

 private:
  EwmhReader& ewmh_;
};

// The deepest element of the application `app` under the point, inside its window there (the one
// titled `title` when several hold the point); null when no window of it holds the point. The
// point is in root pixels, asked of the application in its own space. Over a `popup` (an
// unmanaged window of the application: an open menu) the search starts at the open menu there,
// which toolkits keep under the item that opened it rather than among the windows.
AxElement deepestElementAt(AppSpaces& spaces, AtspiAccessible* app, const std::string& title, int x, int y,
                           bool popup = false);

// Whether two accessibles stand for one cell of a container that manages its descendants: Qt's
// tree views answer every ask (a hit, a child) with a new stand-in for the cell, so the cell is
// told by its place (the same index of the same container) and its role and name.
bool sameManagedCell(AtspiAccessible* a, AtspiAccessible* b);

}  // namespace mirvane::linux_backend
