#pragma once
// The focused element of a window: the element that last gained the keyboard focus in each
// application, learnt from the applications' focus events, so that it is found without searching
// the window; else the kept tree's or the application's own answer.
#include <atspi/atspi.h>

#include <optional>
#include <string>
#include <unordered_map>

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiApplicationTree.h"
#include "platform/linux/atspi/AtspiHandles.h"

namespace mirvane::linux_backend {

// The path of the focused element inside the window at `windowPath`, found in the application's
// tree: the last element in depth-first order whose states hold "focused" (a focused container
// precedes its focused descendant). Empty when the tree shows that nothing there is focused;
// nothing when the tree does not hold the window or leaves out part of it, where the focused
// element could hide. Focus changes are reported (they keep the tree's states current), and a
// child packed without a report that takes the focus reports that too, so the kept tree serves;
// the element found must still be asked whether it holds the focus.
std::optional<std::string> focusedPathInTree(const ApplicationTree& tree, const std::string& windowPath);

class FocusTracker {
 public:
  FocusTracker();
  ~FocusTracker();
  FocusTracker(const FocusTracker&) = delete;
  FocusTracker& operator=(const FocusTracker&) = delete;

  // Starts learning the focus from the applications' reports.
  void listen();
  // The focused element inside `window`; null when nothing there is focused.
  AxElement focusedIn(AtspiAccessible* window, ApplicationTrees& trees);

 private:
  // The last element focused in the application on `busName`, or null.
  GObjectPtr<AtspiAccessible> last(const char* busName) const;
  void remember(AtspiAccessible* element);
  static void onEvent(AtspiEvent* event, void* self);

  GObjectPtr<AtspiEventListener> listener_;
  bool listening_ = false;
  std::unordered_map<std::string, GObjectPtr<AtspiAccessible>> focused_;
};

}  // namespace mirvane::linux_backend
