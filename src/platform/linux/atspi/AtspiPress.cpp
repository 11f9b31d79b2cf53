#include "platform/linux/atspi/AtspiPress.h"

#include <cstring>
#include <optional>

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiElement.h"
#include "platform/linux/atspi/AtspiHandles.h"
#include "platform/linux/atspi/AtspiRoles.h"

namespace mirvane::linux_backend {
namespace {

// The actions that press an element, in the order they are preferred. Toolkits spell them each
// their own way (GTK "click", Qt "Press", "Toggle", "ShowMenu"), so names compare without case.
const char* const kPressActions[] = {"click", "press", "toggle", "jump", "showmenu", "activate"};
// Qt's press of a row of an item view: it only selects the row (or unselects a selected one).
constexpr char kToggle[] = "toggle";

struct PressAction {
  int index;
  const char* name;  // one of kPressActions
};

std::optional<PressAction> pressActionOf(AtspiAccessible* a, int count) {
  AtspiRole role = roleOf(a);
  for (const char* wanted : kPressActions) {
    // Activating a text field submits it, which is not a press; such fields are clicked instead.
    if (std::strcmp(wanted, "activate") == 0 && isTextRole(role)) continue;
    for (int i = 0; i < count; ++i) {
      ErrorSlot error;
      GCharPtr name(atspi_action_get_action_name(ATSPI_ACTION(a), i, error.out()));
      if (!error.failed() && name && g_ascii_strcasecmp(name.get(), wanted) == 0) return PressAction{i, wanted};
    }
  }
  return std::nullopt;
}

}  // namespace

int pressElement(AtspiAccessible* a) {
  if (!implements<atspi_accessible_get_action_iface>(a)) return ax::kErrorActionUnsupported;
  ErrorSlot error;
  int count = atspi_action_get_n_actions(ATSPI_ACTION(a), error.out());
  if (error.failed()) return ax::kErrorInvalidElement;
  auto action = pressActionOf(a, count);
  if (!action) return ax::kErrorActionUnsupported;
  // A row's toggle selects it without making it the current row or firing its click, which is
  // what a user's click on it does: a row is clicked instead. A check box in a row (a cell with a
  // check mark) toggles its mark, which is its press.
  StateSet states(a);
  if (std::strcmp(action->name, kToggle) == 0 && states.has(ATSPI_STATE_SELECTABLE) &&
      !states.has(ATSPI_STATE_CHECKABLE)) {
    return ax::kErrorActionUnsupported;
  }
  gboolean ok = atspi_action_do_action(ATSPI_ACTION(a), action->index, error.out());
  return ok && !error.failed() ? ax::kErrorSuccess : ax::kErrorCannotComplete;
}

}  // namespace mirvane::linux_backend
