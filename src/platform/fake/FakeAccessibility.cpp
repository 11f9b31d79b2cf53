#include "platform/fake/FakeAccessibility.h"

#include <algorithm>

#include "base/Text.h"

namespace mirvane::fake {

FakeElement& FakeElement::set(const std::string& attribute, AxValue value) {
  attributes[attribute] = std::move(value);
  return *this;
}

FakeElement& FakeElement::box(double x, double y, double width, double height) {
  attributes[std::string(ax::kPosition)] = AxPoint{x, y};
  attributes[std::string(ax::kSize)] = AxSize{width, height};
  return *this;
}

FakeElement& FakeElement::pressable(AxResult result) {
  actionResults[std::string(ax::kPress)] = result;
  return *this;
}

FakeElementPtr FakeAccessibility::addApplication(int32_t pid, const std::string& title) {
  auto app = std::make_shared<FakeElement>();
  app->pid = pid;
  app->set(std::string(ax::kRole), std::string("AXApplication"));
  if (!title.empty()) app->set(std::string(ax::kTitle), title);
  applications_.insert(applications_.begin(), app);
  return app;
}

FakeElementPtr FakeAccessibility::addChild(const FakeElementPtr& parent, const std::string& role,
                                           std::optional<std::string> title) {
  auto child = std::make_shared<FakeElement>();
  child->pid = parent->pid;
  child->parent = parent;
  if (!role.empty()) child->set(std::string(ax::kRole), role);
  if (title) child->set(std::string(ax::kTitle), *title);
  parent->children.push_back(child);
  return child;
}

void FakeAccessibility::remove(const FakeElementPtr& element) {
  if (auto parent = element->parent.lock()) {
    auto& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), element), siblings.end());
  }
  std::vector<FakeElementPtr> pending{element};
  while (!pending.empty()) {
    auto next = pending.back();
    pending.pop_back();
    next->alive = false;
    pending.insert(pending.end(), next->children.begin(), next->children.end());
  }
}

void FakeAccessibility::insertAtCaret(const FakeElementPtr& element, const std::string& typed) {
  auto before = text::toCodePoints(stringValue(element));
  auto inserted = text::toCodePoints(typed);
  size_t at = element->caret < 0 ? before.size() : std::min<size_t>(static_cast<size_t>(element->caret), before.size());
  before.insert(at, inserted);
  element->attributes[std::string(ax::kValue)] = text::fromCodePoints(before);
  if (element->caret >= 0) element->caret = static_cast<int>(at + inserted.size());
}

FakeElementPtr FakeAccessibility::application(int32_t pid) const {
  for (const auto& app : applications_) {
    if (app->pid == pid) return app;
  }
  return nullptr;
}

std::string FakeAccessibility::stringValue(const FakeElementPtr& element) {
  auto it = element->attributes.find(ax::kValue);
  if (it == element->attributes.end()) return "";
  const auto* s = std::get_if<std::string>(&it->second);
  return s ? *s : "";
}

AxElement FakeAccessibility::applicationElement(int32_t pid) {
  if (auto app = application(pid)) return app;
  // A process without an accessible application: an element on which every read fails.
  auto missing = std::make_shared<FakeElement>();
  missing->pid = pid;
  missing->alive = false;
  return missing;
}

FakeElementPtr FakeAccessibility::node(const AxElement& element) const {
  auto fake = std::dynamic_pointer_cast<const FakeElement>(element);
  if (!fake || !fake->alive) return nullptr;
  return std::const_pointer_cast<FakeElement>(fake);
}

bool FakeAccessibility::answers(int32_t pid) {
  if (!frozenPids.count(pid)) return true;
  if (unanswered_.insert(pid).second) {
    clock_.advance(callTimeoutMicros);
    ++timedOutCalls;
  }
  return false;
}

FakeElementPtr FakeAccessibility::answering(const AxElement& element) {
  auto n = node(element);
  return n && answers(n->pid) ? n : nullptr;
}

bool FakeAccessibility::answered(const AxElement& element) {
  auto fake = std::dynamic_pointer_cast<const FakeElement>(element);
  return !fake || !unanswered_.count(fake->pid);
}

AxValue FakeAccessibility::copyAttributeValue(const AxElement& element, std::string_view attribute) {
  ++attributeReads;
  if (afterRead) afterRead();
  if (!trusted) return {};
  if (element == systemWide_) {
    if (attribute == ax::kFocusedUIElement && focused) return AxElement(focused);
    return {};
  }
  auto n = answering(element);
  if (!n || n->failingReads.count(attribute)) return {};
  if (auto it = n->attributes.find(attribute); it != n->attributes.end()) return it->second;
  if (attribute == ax::kChildren) {
    return std::vector<AxElement>(n->children.begin(), n->children.end());
  }
  if (attribute == ax::kParent) {
    if (auto parent = n->parent.lock()) return AxElement(parent);
    return {};
  }
  if (attribute == ax::kWindows && !n->parent.lock()) {
    std::vector<AxElement> windows;
    for (const auto& child : n->children) {
      auto role = child->attributes.find(ax::kRole);
      if (role != child->attributes.end() && std::get_if<std::string>(&role->second) &&
          std::get<std::string>(role->second) == "AXWindow") {
        windows.push_back(child);
      }
    }
    return windows;
  }
  return {};
}

std::vector<AxValue> FakeAccessibility::copyAttributeValues(const AxElement& element,
                                                            const std::vector<std::string_view>& attributes) {
  std::vector<AxValue> values;
  values.reserve(attributes.size());
  for (auto attribute : attributes) values.push_back(copyAttributeValue(element, attribute));
  return values;
}

AxResult FakeAccessibility::setAttributeValue(const AxElement& element, std::string_view attribute, const AxValue& value) {
  auto n = answering(element);
  AxResult result = !trusted                        ? ax::kErrorAPIDisabled
                    : !n                            ? ax::kErrorInvalidElement
                    : n->refusedWrites.count(attribute) ? ax::kErrorCannotComplete
                    : !n->settable.count(attribute) ? ax::kErrorAttributeUnsupported
                                                    : ax::kErrorSuccess;
  writes.push_back({n, std::string(attribute), value, result});
  if (result != ax::kErrorSuccess) return result;
  if (attribute == ax::kSelectedText) {
    if (const auto* s = std::get_if<std::string>(&value)) insertAtCaret(n, *s);
  } else if (const auto* s = std::get_if<std::string>(&value); s && n->maxLength && attribute == ax::kValue) {
    n->attributes[std::string(attribute)] = text::prefixGraphemes(*s, *n->maxLength);
  } else {
    n->attributes[std::string(attribute)] = value;
  }
  return ax::kErrorSuccess;
}

AxAnswer<bool> FakeAccessibility::isAttributeSettable(const AxElement& element, std::string_view attribute) {
  auto n = answering(element);
  if (!trusted) return ax::kErrorAPIDisabled;
  if (!n) return ax::kErrorInvalidElement;
  return n->settable.count(attribute) > 0 || n->refusedWrites.count(attribute) > 0;
}

AxResult FakeAccessibility::performAction(const AxElement& element, std::string_view action) {
  auto n = answering(element);
  actions.push_back({n, std::string(action)});
  if (!trusted) return ax::kErrorAPIDisabled;
  if (!n) return ax::kErrorInvalidElement;
  if (auto it = n->actionResults.find(action); it != n->actionResults.end()) return it->second;
  if (action == ax::kScrollToVisible || action == ax::kRaise) return ax::kErrorSuccess;
  return ax::kErrorActionUnsupported;
}

FakeElementPtr FakeAccessibility::deepestAt(const FakeElementPtr& element, float x, float y) const {
  for (auto it = element->children.rbegin(); it != element->children.rend(); ++it) {
    if (auto hit = deepestAt(*it, x, y)) return hit;
  }
  auto position = element->attributes.find(ax::kPosition);
  auto size = element->attributes.find(ax::kSize);
  if (position == element->attributes.end() || size == element->attributes.end()) return nullptr;
  const auto* p = std::get_if<AxPoint>(&position->second);
  const auto* s = std::get_if<AxSize>(&size->second);
  if (!p || !s) return nullptr;
  bool inside = x >= p->x && x < p->x + s->width && y >= p->y && y < p->y + s->height;
  return inside ? element : nullptr;
}

AxElement FakeAccessibility::elementAtPosition(const AxElement& element, float x, float y) {
  if (!trusted || !element) return nullptr;
  if (hitTest) return hitTest(x, y);
  for (const auto& app : applications_) {
    if (!answers(app->pid)) continue;
    if (auto hit = deepestAt(app, x, y)) return hit;
  }
  return nullptr;
}

}  // namespace mirvane::fake

namespace mirvane::fake {
namespace {

std::optional<std::pair<AxPoint, AxSize>> boxOf(const FakeElement& element) {
  auto position = element.attributes.find(ax::kPosition);
  auto size = element.attributes.find(ax::kSize);
  if (position == element.attributes.end() || size == element.attributes.end()) return std::nullopt;
  const auto* p = std::get_if<AxPoint>(&position->second);
  const auto* s = std::get_if<AxSize>(&size->second);
  if (!p || !s) return std::nullopt;
  return std::pair{*p, *s};
}

void moveSubtree(FakeElement& element, double dy) {
  for (const auto& child : element.children) {
    auto position = child->attributes.find(ax::kPosition);
    if (position != child->attributes.end()) {
      if (auto* p = std::get_if<AxPoint>(&position->second)) p->y += dy;
    }
    moveSubtree(*child, dy);
  }
}

}  // namespace

std::optional<AxWheelScroll> FakeAccessibility::wheelScrollTarget(const AxElement& element) {
  auto n = answering(element);
  if (!trusted || !n) return std::nullopt;
  auto box = boxOf(*n);
  if (!box) return std::nullopt;
  for (auto view = n->parent.lock(); view; view = view->parent.lock()) {
    if (!view->wheelStep) continue;
    auto viewBox = boxOf(*view);
    if (!viewBox) return std::nullopt;
    double top = box->first.y, bottom = top + box->second.height;
    double viewTop = viewBox->first.y, viewBottom = viewTop + viewBox->second.height;
    double distance = top < viewTop ? top - viewTop : bottom > viewBottom ? bottom - viewBottom : 0;
    if (distance == 0 || box->second.height > viewBox->second.height) return std::nullopt;
    AxPoint at{viewBox->first.x + viewBox->second.width / 2, viewTop + viewBox->second.height / 2};
    // The wheel reaches what lies under the pointer: the view or a row of it, nothing above it.
    bool reaches = false;
    for (auto e = node(elementAtPosition(systemWide_, float(at.x), float(at.y))); e && !reaches; e = e->parent.lock())
      reaches = e == view;
    if (!reaches) return std::nullopt;
    return AxWheelScroll{at, distance};
  }
  return std::nullopt;
}

void FakeAccessibility::turnWheelAt(double x, double y, int32_t lines) {
  for (auto e = node(elementAtPosition(systemWide_, float(x), float(y))); e; e = e->parent.lock()) {
    if (e->wheelStep) return moveSubtree(*e, lines * *e->wheelStep);
  }
}

}  // namespace mirvane::fake
