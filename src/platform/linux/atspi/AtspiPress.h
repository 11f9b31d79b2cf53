#pragma once
// Presses an element through the action its toolkit offers for it, and tells whether the press
// reached that element. A row of an item view is pressed by toggling its selection, and the
// toolkit answers such a toggle as done even when it selected another row: the row's own selected
// state decides.
#include <atspi/atspi.h>

namespace mirvane::linux_backend {

// The action's error number: success only when the element took the press.
int pressElement(AtspiAccessible* a);

}  // namespace mirvane::linux_backend
