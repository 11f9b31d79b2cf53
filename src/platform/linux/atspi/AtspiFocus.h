#pragma once
// The focused element of a window: the element that last gained the keyboard focus in each
// application, learnt from the applications' focus events, so that it is found without searching
// the window; else the kept tree's or the application's own answer.
#include <atspi/atspi.h>

#include <string>
#include <unordered_map>

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiApplicationTree.h"
#include "platform/linux/atspi/AtspiHandles.h"

namespace mirvane::linux_backend {

class FocusTracker {
 public:
  FocusTracker();
  ~FocusTracker();
  FocusTracker(const FocusTracker&) = delete;
  FocusTracker& operator=(const FocusTracker&) = delete;

  // The focused element inside `window`; null when nothing there is focused.
  AxElement focusedIn(AtspiAccessible* window, ApplicationTrees& trees);

 private:
  // The last element focused in the application on `busName`, or null.
  GObjectPtr<AtspiAccessible> last(const char* busName) const;
  void remember(AtspiAccessible* element);
  static void onEvent(AtspiEvent* event, void* self);

  GObjectPtr<AtspiEventListener> listener_;
  std::unordered_map<std::string, GObjectPtr<AtspiAccessible>> focused_;
};

}  // namespace mirvane::linux_backend
