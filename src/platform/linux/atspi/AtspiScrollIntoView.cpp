#include "platform/linux/atspi/AtspiScrollIntoView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/linux/atspi/AtspiElement.h"
#include "platform/linux/atspi/AtspiHandles.h"

namespace mirvane::linux_backend {
namespace {

// Deepest chain of parents looked through for the containers that scroll an element.
constexpr int kMaxScrollDepth = 40;
// How often, and how far apart, an element is looked at until a focus or scroll bar has moved it.
constexpr int kScrollChecks = 25;
constexpr std::chrono::milliseconds kScrollCheckPause{20};
// Scroll bar moves: the first takes a value step for a pixel of the application's, the next ones
// correct by what the first did.
constexpr int kScrollBarRounds = 3;

bool isScrollingRole(AtspiRole role) {
  return role == ATSPI_ROLE_SCROLL_PANE || role == ATSPI_ROLE_VIEWPORT || role == ATSPI_ROLE_LIST ||
         role == ATSPI_ROLE_LIST_BOX || role == ATSPI_ROLE_TABLE || role == ATSPI_ROLE_TREE ||
         role == ATSPI_ROLE_TREE_TABLE;
}

// Item views (lists, tables, trees): the only containers the wheel is turned over. Over a scroll
// area the wheel could land on a control in it (a spin box, a combo box) and change its value.
bool isItemViewRole(AtspiRole role) {
  return role == ATSPI_ROLE_LIST || role == ATSPI_ROLE_LIST_BOX || role == ATSPI_ROLE_TABLE ||
         role == ATSPI_ROLE_TREE || role == ATSPI_ROLE_TREE_TABLE;
}

// What an item view shows under a point besides itself: its rows and cells and what they show.
bool isRowPartRole(AtspiRole role) {
  return role == ATSPI_ROLE_LIST_ITEM || role == ATSPI_ROLE_TABLE_CELL || role == ATSPI_ROLE_TREE_ITEM ||
         role == ATSPI_ROLE_TABLE_ROW || role == ATSPI_ROLE_LABEL || role == ATSPI_ROLE_STATIC ||
         role == ATSPI_ROLE_ICON || role == ATSPI_ROLE_IMAGE;
}
// How deep under an item view a row's part may lie (a row, a cell in it, a label in that).
constexpr int kRowPartDepth = 3;

bool inside(const AtspiRect& box, const AtspiRect& view) {
  return box.x >= view.x && box.y >= view.y && box.x + box.width <= view.x + view.width &&
         box.y + box.height <= view.y + view.height;
}

// The nearest container that scrolls the element and does not show all of it.
struct Hidden {
  GObjectPtr<AtspiAccessible> view;
  AtspiRect viewBox;
  AtspiRect box;
};

std::optional<Hidden> hiddenBy(AppSpaces& spaces, AtspiAccessible* a, const AtspiRect& box) {
  GObjectPtr<AtspiAccessible> current = shareObject(a);
  for (int depth = 0; current && depth < kMaxScrollDepth; ++depth) {
    ErrorSlot error;
    GObjectPtr<AtspiAccessible> parent(atspi_accessible_get_parent(current.get(), error.out()));
    if (error.failed() || !parent) break;
    if (isScrollingRole(roleOf(parent.get()))) {
      auto view = spaces.extents(parent.get());
      if (view && !inside(box, *view)) return Hidden{std::move(parent), *view, box};
    }
    current = std::move(parent);
  }
  return std::nullopt;
}

bool hasBox(const std::optional<AtspiRect>& box) { return box && box->width > 0 && box->height > 0; }

// The element's box once it has left `before` and come to rest (a scroll bar's move is carried out
// by the application's next turns of its event loop), or nothing when it stays put.
std::optional<AtspiRect> awaitMove(AppSpaces& spaces, AtspiAccessible* a, const AtspiRect& before) {
  std::optional<AtspiRect> last;
  for (int i = 0; i < kScrollChecks; ++i) {
    auto box = spaces.extents(a);
    if (!box) return last;
    bool moved = box->x != before.x || box->y != before.y;
    if (moved && last && last->x == box->x && last->y == box->y) return box;
    if (moved) last = box;
    std::this_thread::sleep_for(kScrollCheckPause);
  }
  return last;
}

// How far the content must move for the element to lie inside the view, up and down: > 0 to bring
// its lower edge up into the view, < 0 to bring its upper edge down; 0 when nothing would.
int verticalShift(const AtspiRect& box, const AtspiRect& view) {
  if (box.height > view.height) return 0;  // it never fits
  if (box.y < view.y) return box.y - view.y;
  if (box.y + box.height > view.y + view.height) return box.y + box.height - (view.y + view.height);
  return 0;
}

// The value of a scroll area's vertical scroll bar: the bar's own, or that of the range inside it
// (GTK 4).
GObjectPtr<AtspiAccessible> verticalScrollValue(AtspiAccessible* area) {
  for (auto& child : childrenOf(area)) {
    AtspiAccessible* bar = accessibleOf(child);
    if (!bar || roleOf(bar) != ATSPI_ROLE_SCROLL_BAR || !StateSet(bar).has(ATSPI_STATE_VERTICAL)) continue;
    if (implements<atspi_accessible_get_value_iface>(bar)) return shareObject(bar);
    for (auto& part : childrenOf(bar)) {
      AtspiAccessible* range = accessibleOf(part);
      if (range && implements<atspi_accessible_get_value_iface>(range)) return shareObject(range);
    }
  }
  return nullptr;
}

// Whether the element's box lies wholly inside the box of every container that scrolls it.
bool insideScrolledViews(AppSpaces& spaces, AtspiAccessible* a) {
  auto box = spaces.extents(a);
  return hasBox(box) && !hiddenBy(spaces, a, *box);
}

}  // namespace

AxResult ScrollIntoView::bring(AtspiAccessible* a) {
  ErrorSlot error;
  gboolean ok = atspi_component_scroll_to(ATSPI_COMPONENT(a), ATSPI_SCROLL_ANYWHERE, error.out());
  if (ok && !error.failed()) return ax::kErrorSuccess;
  if (insideScrolledViews(spaces_, a)) return ax::kErrorSuccess;
  return byFocus(a) || byScrollBar(a) ? ax::kErrorSuccess : ax::kErrorCannotComplete;
}

bool ScrollIntoView::byFocus(AtspiAccessible* a) {
  if (!StateSet(a).has(ATSPI_STATE_FOCUSABLE)) return false;
  ErrorSlot error;
  // Qt 5 answers false for the rows of its item views, which it cannot focus on request.
  if (!atspi_component_grab_focus(ATSPI_COMPONENT(a), error.out()) || error.failed()) return false;
  for (int i = 0; i < kScrollChecks && !insideScrolledViews(spaces_, a); ++i) std::this_thread::sleep_for(kScrollCheckPause);
  return insideScrolledViews(spaces_, a);
}

bool ScrollIntoView::byScrollBar(AtspiAccessible* a) {
  double stepsPerPixel = 0;
  for (int round = 0; round < kScrollBarRounds; ++round) {
    auto box = spaces_.extents(a);
    if (!hasBox(box)) break;
    auto hidden = hiddenBy(spaces_, a, *box);
    if (!hidden || roleOf(hidden->view.get()) != ATSPI_ROLE_SCROLL_PANE) break;
    int needed = verticalShift(*box, hidden->viewBox);
    GObjectPtr<AtspiAccessible> bar = needed ? verticalScrollValue(hidden->view.get()) : nullptr;
    if (!bar) break;
    ErrorSlot error;
    AtspiValue* value = ATSPI_VALUE(bar.get());
    double current = atspi_value_get_current_value(value, error.out());
    double lowest = atspi_value_get_minimum_value(value, error.out());
    double highest = atspi_value_get_maximum_value(value, error.out());
    if (error.failed()) break;
    // A scroll bar's value counts the application's own pixels, at first guess.
    if (stepsPerPixel <= 0) stepsPerPixel = 1 / spaces_.scaleOf(a);
    double wanted = std::clamp(current + needed * stepsPerPixel, lowest, highest);
    if (wanted == current || !atspi_value_set_current_value(value, wanted, error.out()) || error.failed()) break;
    auto moved = awaitMove(spaces_, a, *box);
    if (!moved || moved->y == box->y) break;
    stepsPerPixel = std::abs(wanted - current) / std::abs(moved->y - box->y);
  }
  return insideScrolledViews(spaces_, a);
}

std::optional<ScrollIntoView::WheelTarget> ScrollIntoView::wheelTarget(AtspiAccessible* a) {
  auto box = spaces_.extents(a);
  if (!hasBox(box)) return std::nullopt;
  auto hidden = hiddenBy(spaces_, a, *box);
  if (!hidden) return std::nullopt;
  const AtspiRect& view = hidden->viewBox;
  // The wheel scrolls up and down only.
  int needed = verticalShift(*box, view);
  if (needed == 0 || !isItemViewRole(roleOf(hidden->view.get()))) return std::nullopt;
  int x = view.x + view.width / 2, y = view.y + view.height / 2;
  if (!wheelReaches(hidden->view.get(), x, y)) return std::nullopt;
  return WheelTarget{x, y, needed};
}

bool ScrollIntoView::wheelReaches(AtspiAccessible* view, int x, int y) {
  auto window = hits_.windowAt(x, y);
  if (!window || !window->pid || static_cast<int>(*window->pid) != pidOf(view)) return false;
  ErrorSlot error;
  GObjectPtr<AtspiAccessible> app(atspi_accessible_get_application(view, error.out()));
  if (error.failed() || !app) return false;
  AxElement hit = deepestElementAt(spaces_, app.get(), window->title.value_or(""), x, y);
  GObjectPtr<AtspiAccessible> current = shareObject(accessibleOf(hit));
  for (int depth = 0; current && depth <= kRowPartDepth; ++depth) {
    if (sameAccessible(current.get(), view)) return true;
    if (!isRowPartRole(roleOf(current.get()))) return false;
    ErrorSlot parentError;
    current.reset(atspi_accessible_get_parent(current.get(), parentError.out()));
    if (parentError.failed()) break;
  }
  return false;
}

}  // namespace mirvane::linux_backend
