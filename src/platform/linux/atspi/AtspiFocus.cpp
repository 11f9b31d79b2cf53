#include "platform/linux/atspi/AtspiFocus.h"

#include <optional>
#include <vector>

#include "platform/linux/atspi/AtspiElement.h"

extern "C" AtspiAccessible* _atspi_ref_accessible(const char* app, const char* path);

namespace mirvane::linux_backend {
namespace {

constexpr char kFocusEvent[] = "object:state-changed:focused";
// Deepest chain of parents followed to tell whether an element lies inside a window.
constexpr int kMaxDepth = 64;

// The focused element inside `window`, found in the application's tree (see focusedPathInTree);
// the element found must still hold the focus.
std::optional<AxElement> focusedInTree(AtspiAccessible* window, ApplicationTrees& trees) {
  const AtspiObject& object = window->parent;
  if (!object.app || !object.app->bus_name || !object.path) return std::nullopt;
  auto tree = trees.current(object.app->bus_name);
  if (!tree) return std::nullopt;
  auto found = focusedPathInTree(*tree, object.path);
  if (!found) return std::nullopt;
  if (found->empty()) return AxElement(nullptr);
  GObjectPtr<AtspiAccessible> accessible(_atspi_ref_accessible(tree->busName().c_str(), found->c_str()));
  if (!accessible || !StateSet(accessible.get()).has(ATSPI_STATE_FOCUSED)) return std::nullopt;
  auto element = std::make_shared<AtspiElement>(std::move(accessible));
  element->tree = std::move(tree);
  element->treeTried = true;
  return AxElement(std::move(element));
}

// The focused element inside `window`, found by the application itself in one call.
GObjectPtr<AtspiAccessible> focusedInside(AtspiAccessible* window) {
  GObjectPtr<AtspiStateSet> states(atspi_state_set_new(nullptr));
  atspi_state_set_add(states.get(), ATSPI_STATE_FOCUSED);
  GObjectPtr<AtspiMatchRule> rule(atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr,
                                                       ATSPI_Collection_MATCH_NONE, nullptr,
                                                       ATSPI_Collection_MATCH_NONE, nullptr,
                                                       ATSPI_Collection_MATCH_NONE, FALSE));
  ErrorSlot error;
  GArray* matches = atspi_collection_get_matches(ATSPI_COLLECTION(window), rule.get(),
                                                 ATSPI_Collection_SORT_ORDER_CANONICAL, 0, TRUE, error.out());
  GObjectPtr<AtspiAccessible> found;
  if (matches) {
    // The deepest focused element is the last in canonical order (a focused container precedes it).
    for (guint i = 0; i < matches->len; ++i) found.reset(g_array_index(matches, AtspiAccessible*, i));
    g_array_free(matches, TRUE);
  }
  return found;
}

// Whether `element` lies inside `window` (or is it), following parents.
bool isInside(AtspiAccessible* element, AtspiAccessible* window) {
  GObjectPtr<AtspiAccessible> current = shareObject(element);
  for (int depth = 0; current && depth < kMaxDepth; ++depth) {
    if (sameAccessible(current.get(), window)) return true;
    ErrorSlot error;
    GObjectPtr<AtspiAccessible> parent(atspi_accessible_get_parent(current.get(), error.out()));
    if (error.failed()) parent.reset();
    current = std::move(parent);
  }
  return false;
}

}  // namespace

std::optional<std::string> focusedPathInTree(const ApplicationTree& tree, const std::string& windowPath) {
  if (!tree.find(windowPath)) return std::nullopt;
  bool complete = true;
  const std::string* found = nullptr;
  std::vector<const std::string*> pending{&windowPath};
  while (!pending.empty()) {
    const std::string* path = pending.back();
    pending.pop_back();
    const auto* item = tree.find(*path);
    if (item && ApplicationTree::has(*item, ATSPI_STATE_FOCUSED)) found = path;
    if (const auto* children = tree.children(*path)) {
      for (auto it = children->rbegin(); it != children->rend(); ++it) pending.push_back(&*it);
    } else {
      complete = false;
    }
  }
  if (!found) return complete ? std::optional<std::string>("") : std::nullopt;
  return *found;
}

FocusTracker::FocusTracker() : listener_(atspi_event_listener_new(&FocusTracker::onEvent, this, nullptr)) {}

void FocusTracker::listen() {
  if (!listener_ || listening_) return;
  listening_ = true;
  ErrorSlot error;
  atspi_event_listener_register(listener_.get(), kFocusEvent, error.out());
}

FocusTracker::~FocusTracker() {
  if (!listener_ || !listening_) return;
  ErrorSlot error;
  atspi_event_listener_deregister(listener_.get(), kFocusEvent, error.out());
}

GObjectPtr<AtspiAccessible> FocusTracker::last(const char* busName) const {
  auto it = focused_.find(busName);
  return it == focused_.end() ? nullptr : shareObject(it->second.get());
}

void FocusTracker::remember(AtspiAccessible* element) {
  const AtspiObject& object = element->parent;
  if (!object.app || !object.app->bus_name) return;
  auto& slot = focused_[object.app->bus_name];
  if (slot.get() != element) slot = shareObject(element);
}

void FocusTracker::onEvent(AtspiEvent* event, void* self) {
  if (event->source && event->detail1) static_cast<FocusTracker*>(self)->remember(event->source);
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

AxElement FocusTracker::focusedIn(AtspiAccessible* window, ApplicationTrees& trees) {
  const AtspiObject& object = window->parent;
  if (object.app && object.app->bus_name) {
    if (auto tracked = last(object.app->bus_name)) {
      // The application may not have said that the focus left: the element must still hold it.
      StateSet states(tracked.get());
      if (!states.defunct() && states.has(ATSPI_STATE_FOCUSED) && isInside(tracked.get(), window)) {
        return wrap(tracked.release());
      }
    }
  }
  auto inTree = focusedInTree(window, trees);
  AxElement found = inTree ? *inTree : wrap(focusedInside(window).release());
  if (found) remember(accessibleOf(found));
  return found;
}

}  // namespace mirvane::linux_backend
