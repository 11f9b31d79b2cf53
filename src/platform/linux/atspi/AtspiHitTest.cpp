#include "platform/linux/atspi/AtspiHitTest.h"

#include <cstring>
#include <vector>

#include "platform/linux/atspi/AtspiElement.h"
#include "platform/linux/atspi/AtspiHandles.h"
#include "platform/linux/atspi/AtspiRoles.h"

namespace mirvane::linux_backend {
namespace {
// Deepest chain followed when descending to the element under a point.
constexpr int kMaxHitDepth = 64;
// How far below an application, and among how many elements, an open menu is looked for.
constexpr int kMenuDepth = 12;
constexpr size_t kMenuSearchElements = 400;

bool frameHolds(const ManagedWindow& w, int x, int y) {
  return w.hasGeometry && x >= w.x && x < w.x + w.width && y >= w.y && y < w.y + w.height;
}

// The showing menu of `app` whose box holds the root point, searched breadth first from the
// application down to the menus opened from its menu bars; null when none does. GTK 3 lists a
// menu's items under the item that opened it, with no element for the popup itself: there the
// item under the point is the one found.
AxElement openMenuAt(AppSpaces& spaces, AtspiAccessible* app, int x, int y) {
  std::vector<AxElement> level = childrenOf(app);
  size_t seen = 0;
  for (int depth = 0; depth < kMenuDepth && !level.empty() && seen < kMenuSearchElements; ++depth) {
    std::vector<AxElement> next;
    for (auto& element : level) {
      if (++seen > kMenuSearchElements) break;
      AtspiAccessible* a = accessibleOf(element);
      if (!a) continue;
      AtspiRole role = roleOf(a);
      // GTK 4 marks an open popover VISIBLE, never SHOWING; a closed menu has no box on screen.
      StateSet states(a);
      if ((isMenuRole(role) || role == ATSPI_ROLE_MENU_ITEM) && (states.has(ATSPI_STATE_SHOWING) || states.has(ATSPI_STATE_VISIBLE))) {
        auto box = spaces.extents(a);
        if (box && contains(*box, x, y)) return element;
      }
      // Menus hang from menu bars and items, inside the windows' panels and fillers; GTK 4's
      // popover menus from their menu buttons.
      if (isWindowRole(role) || role == ATSPI_ROLE_PANEL || role == ATSPI_ROLE_FILLER || role == ATSPI_ROLE_MENU_BAR ||
          role == ATSPI_ROLE_MENU_ITEM || isMenuRole(role) || role == ATSPI_ROLE_PUSH_BUTTON ||
          role == ATSPI_ROLE_TOGGLE_BUTTON) {
        for (auto& child : childrenOf(a)) next.push_back(std::move(child));
      }
    }
    level = std::move(next);
  }
  return nullptr;
}

}  // namespace

std::optional<ManagedWindow> WindowHits::windowAt(int x, int y) {
  // Every shown window counts, whatever its layer: a window kept above, a menu or a tooltip of
  // another program takes the click as surely as a normal window does.
  for (auto& window : ewmh_.windowsFrontToBack(Listed::everyShown)) {
    if (window.viewable && !window.desktop && frameHolds(window, x, y)) return std::move(window);
  }
  return std::nullopt;
}

size_t WindowHits::popupsOf(int pid) {
  size_t n = 0;
  for (const auto& window : ewmh_.windowsFrontToBack(Listed::everyShown)) {
    if (!window.managed && window.viewable && window.pid && static_cast<int>(*window.pid) == pid) ++n;
  }
  return n;
}

bool WindowHits::activate(int pid, const std::string& title) {
  std::optional<xcb_window_t> chosen;
  for (const auto& window : ewmh_.windowsFrontToBack()) {
    if (!window.pid || static_cast<int>(*window.pid) != pid) continue;
    if (window.title.value_or("") == title) {
      chosen = window.id;
      break;
    }
    if (!chosen) chosen = window.id;
  }
  xcb_connection_t* c = ewmh_.connection();
  if (!chosen || !c) return false;
  ewmh_.requestActivation(*chosen);
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c, *chosen, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  xcb_flush(c);
  return true;
}

AxElement deepestElementAt(AppSpaces& spaces, AtspiAccessible* app, const std::string& title, int x, int y,
                           bool popup) {
  // The application's window under the point, preferring the one the window manager names.
  AxElement window = popup ? openMenuAt(spaces, app, x, y) : nullptr;
  for (auto& candidate : window ? std::vector<AxElement>{} : childrenOf(app)) {
    AtspiAccessible* a = accessibleOf(candidate);
    auto r = spaces.extents(a);
    if (!r || !contains(*r, x, y) || !StateSet(a).has(ATSPI_STATE_SHOWING)) continue;
    bool named = nameOf(a) == title;
    if (!window || named) window = candidate;
    if (named) break;
  }
  if (!window) return nullptr;

  AxElement current = window;
  spaces.toOwn(accessibleOf(window), x, y);
  for (int depth = 0; depth < kMaxHitDepth; ++depth) {
    ErrorSlot error;
    GObjectPtr<AtspiAccessible> next(atspi_component_get_accessible_at_point(
        ATSPI_COMPONENT(accessibleOf(current)), x, y, ATSPI_COORD_TYPE_SCREEN, error.out()));
    if (!next || error.failed()) break;
    if (sameAccessible(next.get(), accessibleOf(current))) break;
    current = wrap(next.release());
  }
  return current;
}

bool sameManagedCell(AtspiAccessible* a, AtspiAccessible* b) {
  if (!a || !b || !a->parent.app || !b->parent.app || !a->parent.app->bus_name || !b->parent.app->bus_name ||
      std::strcmp(a->parent.app->bus_name, b->parent.app->bus_name) != 0) {
    return false;
  }
  // Role and name first: they are kept by the library, and they tell most pairs apart (a hit test
  // compares the target with each ancestor of the element hit) without asking the application.
  if (roleOf(a) != roleOf(b) || nameOf(a) != nameOf(b)) return false;
  ErrorSlot error;
  GObjectPtr<AtspiAccessible> parent(atspi_accessible_get_parent(a, error.out()));
  if (error.failed() || !parent) return false;
  GObjectPtr<AtspiAccessible> otherParent(atspi_accessible_get_parent(b, error.out()));
  if (error.failed() || !sameAccessible(parent.get(), otherParent.get())) return false;
  if (!StateSet(parent.get()).has(ATSPI_STATE_MANAGES_DESCENDANTS)) return false;
  int index = atspi_accessible_get_index_in_parent(a, error.out());
  if (error.failed() || index < 0) return false;
  int otherIndex = atspi_accessible_get_index_in_parent(b, error.out());
  return !error.failed() && index == otherIndex;
}

}  // namespace mirvane::linux_backend
