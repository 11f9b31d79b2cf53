#pragma once
// Presses an element through the action its toolkit offers for it, and tells whether the press
// did what a click would. A row of an item view is not pressed by its action (Qt's only selects
// it); a press that only shows a menu counts once a menu's window has appeared, since Qt 6 answers
// a tool button's "ShowMenu" as done and opens nothing.
#include <atspi/atspi.h>

#include <functional>

#include "platform/Accessibility.h"

namespace mirvane::linux_backend {

// Counts the shown popup windows (open menus) of the element's application.
using PopupCount = std::function<size_t()>;

// The action's result: success only when the element took the press.
AxResult pressElement(AtspiAccessible* a, const PopupCount& popups);

}  // namespace mirvane::linux_backend
