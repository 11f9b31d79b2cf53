#include "platform/linux/atspi/AtspiPress.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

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
constexpr char kShowMenu[] = "showmenu";
// How often, and how far apart, the popups are counted until a shown menu's window appears.
constexpr int kMenuChecks = 20;
constexpr std::chrono::milliseconds kMenuCheckPause{25};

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

AxResult pressElement(AtspiAccessible* a, const PopupCount& popups) {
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
  bool showsMenu = std::strcmp(action->name, kShowMenu) == 0;
  size_t before = showsMenu ? popups() : 0;
  gboolean ok = atspi_action_do_action(ATSPI_ACTION(a), action->index, error.out());
  if (!showsMenu) return ok && !error.failed() ? ax::kErrorSuccess : ax::kErrorCannotComplete;
  // Whatever the answer (a menu run in the application's own loop may hold its reply back), the
  // press is done when a menu's window came up.
  for (int i = 0; i < kMenuChecks; ++i) {
    if (popups() > before) return ax::kErrorSuccess;
    std::this_thread::sleep_for(kMenuCheckPause);
  }
  return ax::kErrorCannotComplete;
}

}  // namespace mirvane::linux_backend
