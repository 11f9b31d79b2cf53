#include "platform/linux/wayland/WaylandAccessibility.h"

#include "platform/linux/atspi/AtspiCalls.h"
#include "platform/linux/atspi/AtspiElement.h"
#include "platform/linux/atspi/AtspiHitTest.h"

namespace mirvane::linux_backend {
namespace {

constexpr int kMaxAncestors = 64;

// The name of the window (the child of the application) that holds `a`.
std::string windowTitleOf(AtspiAccessible* a) {
  GObjectPtr<AtspiAccessible> current(a ? static_cast<AtspiAccessible*>(g_object_ref(a)) : nullptr);
  for (int i = 0; current && i < kMaxAncestors; ++i) {
    GObjectPtr<AtspiAccessible> parent(atspi_accessible_get_parent(current.get(), nullptr));
    if (!parent) break;
    if (roleOf(parent.get()) == ATSPI_ROLE_APPLICATION) return nameOf(current.get());
    current = std::move(parent);
  }
  return "";
}

}  // namespace

std::optional<Point> WaylandAccessibility::windowCorner(const std::vector<ListedWindow>& windows, int32_t pid,
                                                       const std::string& title) {
  std::optional<Point> only, focused;
  int count = 0;
  for (const auto& w : windows) {
    if (w.pid != pid || !w.content) continue;
    const Point corner{w.content->x, w.content->y};
    if (!title.empty() && w.title == title) return corner;
    if (w.focused) focused = corner;
    if (!only) only = corner;
    ++count;
  }
  if (focused) return focused;
  return count == 1 ? only : std::nullopt;
}

std::optional<Point> WaylandAccessibility::cornerOf(const AxElement& element) {
  AtspiAccessible* a = accessibleOf(element);
  if (!a) return std::nullopt;
  return windowCorner(windows_.frontToBack(), pidOf(a), windowTitleOf(a));
}

void WaylandAccessibility::moveBy(std::vector<AxValue>& values, const std::vector<std::string_view>& attributes,
                                  Point corner) {
  for (size_t i = 0; i < attributes.size() && i < values.size(); ++i) {
    auto* position = attributes[i] == ax::kPosition ? std::get_if<AxPoint>(&values[i]) : nullptr;
    if (position) *position = AxPoint{position->x + corner.x, position->y + corner.y};
  }
}

std::vector<AxValue> WaylandAccessibility::copyAttributeValues(const AxElement& element,
                                                               const std::vector<std::string_view>& attributes) {
  std::vector<AxValue> values = atspi_.copyAttributeValues(element, attributes);
  bool positioned = false;
  for (size_t i = 0; i < attributes.size(); ++i)
    positioned = positioned || (attributes[i] == ax::kPosition && std::holds_alternative<AxPoint>(values[i]));
  if (!positioned) return values;
  // A position of a window that cannot be placed is no position at all.
  std::optional<Point> corner = cornerOf(element);
  if (corner) moveBy(values, attributes, *corner);
  else
    for (size_t i = 0; i < attributes.size(); ++i)
      if (attributes[i] == ax::kPosition) values[i] = AxValue{};
  return values;
}

std::vector<std::vector<AxValue>> WaylandAccessibility::walkApplicationPrefix(
    int32_t pid, int maxDepth, size_t limit, const std::vector<std::string_view>& attributes) {
  auto rows = atspi_.walkApplicationPrefix(pid, maxDepth, limit, attributes);
  if (std::find(attributes.begin(), attributes.end(), ax::kPosition) == attributes.end()) return rows;
  // The walk reads one application: its windows are told apart by the window rows' titles.
  const auto title = std::find(attributes.begin(), attributes.end(), ax::kTitle);
  const std::vector<ListedWindow> windows = windows_.frontToBack();
  std::optional<Point> corner = windowCorner(windows, pid, "");
  for (auto& row : rows) {
    // A row titled as one of the application's windows starts that window's elements.
    if (title != attributes.end()) {
      const auto* name = std::get_if<std::string>(&row[size_t(title - attributes.begin())]);
      for (const auto& w : windows)
        if (name && w.pid == pid && w.content && w.title == *name) corner = Point{w.content->x, w.content->y};
    }
    if (corner) moveBy(row, attributes, *corner);
  }
  return rows;
}

std::optional<std::vector<AxValue>> WaylandAccessibility::focusedElementValues(const std::vector<std::string_view>& attributes) {
  AxValue focused = atspi_.copyAttributeValue(atspi_.systemWideElement(), ax::kFocusedUIElement);
  const auto* element = std::get_if<AxElement>(&focused);
  if (!element || !*element) return std::nullopt;
  return copyAttributeValues(*element, attributes);
}

AxResult WaylandAccessibility::performAction(const AxElement& element, std::string_view action) {
  if (action != ax::kRaise) return atspi_.performAction(element, action);
  // A window comes forward through the compositor, as the window list's activation does.
  AtspiAccessible* a = accessibleOf(element);
  if (!a) return ax::kErrorInvalidElement;
  const int32_t pid = pidOf(a);
  const std::string title = nameOf(a);
  for (const auto& w : windows_.frontToBack())
    if (w.pid == pid && w.title == title) return windows_.activate(w.id) ? ax::kErrorSuccess : ax::kErrorCannotComplete;
  return ax::kErrorCannotComplete;
}

// The point is in the application's space, as its positions are: it moves with them.
std::optional<AxWheelScroll> WaylandAccessibility::wheelScrollTarget(const AxElement& element) {
  auto target = atspi_.wheelScrollTarget(element);
  if (!target) return std::nullopt;
  std::optional<Point> corner = cornerOf(element);
  if (!corner) return std::nullopt;
  target->at = AxPoint{target->at.x + corner->x, target->at.y + corner->y};
  return target;
}

AxElement WaylandAccessibility::elementAtPosition(const AxElement&, float x, float y) {
  if (!atspi_.isProcessTrusted()) return nullptr;
  for (const auto& w : windows_.frontToBack()) {
    if (!w.shown || !w.box) continue;
    const Rect& b = *w.box;
    if (x < b.x || y < b.y || x >= b.x + b.width || y >= b.y + b.height) continue;
    // The front window at the point answers; a window of a program off the bus, or its frame,
    // answers an element of no application.
    auto covering = std::make_shared<AtspiElement>(AtspiElement::Kind::detached);
    if (!w.pid || !w.content) return covering;
    AxElement app = atspi_.applicationElement(*w.pid);
    AtspiAccessible* appAccessible = accessibleOf(app);
    if (!appAccessible) return covering;
    atspi_calls::unanswering::Asking asking(appAccessible);
    AxElement hit = deepestElementAt(atspi_.appSpaces(), appAccessible, w.title, int(x - w.content->x),
                                     int(y - w.content->y), /*popup=*/false);
    return hit ? hit : covering;
  }
  return nullptr;
}

}  // namespace mirvane::linux_backend
