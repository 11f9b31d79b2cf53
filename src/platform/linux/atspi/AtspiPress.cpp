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
// Qt's press of a row of an item view: it selects the row, or unselects a selected one.
constexpr char kToggle[] = "toggle";
// How often, and how far apart, a toggled row's state is read until it shows the toggle.
constexpr int kSelectionChecks = 10;
constexpr std::chrono::milliseconds kSelectionCheckPause{20};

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

// Toggles the selection of a row of a tree through the tree's own row selection; nothing when the
// row is not in a tree. Qt's toggle addresses a row by its number under its parent row (the root
// for a top-level one), which the tree reads as a number counted from its top row: once rows are
// nested it selects another row. The tree's row selection takes the number counted from the top.
std::optional<bool> toggleTreeRow(AtspiAccessible* row, bool selected) {
  ErrorSlot error;
  GObjectPtr<AtspiAccessible> tree(atspi_accessible_get_parent(row, error.out()));
  if (error.failed() || !tree) return std::nullopt;
  AtspiRole role = roleOf(tree.get());
  if ((role != ATSPI_ROLE_TREE && role != ATSPI_ROLE_TREE_TABLE) || !implements<atspi_accessible_get_table_iface>(tree.get())) {
    return std::nullopt;
  }
  int index = atspi_accessible_get_index_in_parent(row, error.out());
  if (error.failed() || index < 0) return std::nullopt;
  AtspiTable* table = ATSPI_TABLE(tree.get());
  int number = atspi_table_get_row_at_index(table, index, error.out());
  if (error.failed() || number < 0) return std::nullopt;
  gboolean ok = selected ? atspi_table_remove_row_selection(table, number, error.out())
                         : atspi_table_add_row_selection(table, number, error.out());
  return ok && !error.failed();
}

// Toggles a row's selection and waits until the row shows it: a toggle that reached another row,
// or none, is no press of this one.
int toggleRow(AtspiAccessible* a, int action, bool selected) {
  std::optional<bool> done = toggleTreeRow(a, selected);
  if (!done) {
    ErrorSlot error;
    done = atspi_action_do_action(ATSPI_ACTION(a), action, error.out()) && !error.failed();
  }
  if (!*done) return ax::kErrorCannotComplete;
  for (int i = 0; i < kSelectionChecks; ++i) {
    StateSet now(a);
    if (now.defunct()) break;
    if (now.has(ATSPI_STATE_SELECTED) != selected) return ax::kErrorSuccess;
    std::this_thread::sleep_for(kSelectionCheckPause);
  }
  return ax::kErrorCannotComplete;
}

}  // namespace

int pressElement(AtspiAccessible* a) {
  if (!implements<atspi_accessible_get_action_iface>(a)) return ax::kErrorActionUnsupported;
  ErrorSlot error;
  int count = atspi_action_get_n_actions(ATSPI_ACTION(a), error.out());
  if (error.failed()) return ax::kErrorInvalidElement;
  auto action = pressActionOf(a, count);
  if (!action) return ax::kErrorActionUnsupported;
  // A check box in a row (a cell with a check mark) toggles its mark, not the row's selection.
  StateSet states(a);
  if (std::strcmp(action->name, kToggle) == 0 && states.has(ATSPI_STATE_SELECTABLE) &&
      !states.has(ATSPI_STATE_CHECKABLE)) {
    return toggleRow(a, action->index, states.has(ATSPI_STATE_SELECTED));
  }
  gboolean ok = atspi_action_do_action(ATSPI_ACTION(a), action->index, error.out());
  return ok && !error.failed() ? ax::kErrorSuccess : ax::kErrorCannotComplete;
}

}  // namespace mirvane::linux_backend
