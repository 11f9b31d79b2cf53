#include "platform/linux/atspi/AtspiWalkReads.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/linux/atspi/AtspiCalls.h"
#include "platform/linux/atspi/AtspiRoles.h"

// libatspi's accessible object for a remote (bus name, path), a new reference. Exported by the
// library, though its headers do not list it.
extern "C" AtspiAccessible* _atspi_ref_accessible(const char* app, const char* path);

namespace mirvane::linux_backend {

using atspi_calls::CallBatch;
using atspi_calls::kAccessibleInterface;
using atspi_calls::kApplicationRootPath;
using atspi_calls::kComponentInterface;

namespace {
void sendReadsAhead(const std::vector<AxElement>& elements, const std::vector<std::string_view>& attributes,
                    bool withTree);
// Adds to `batch` the call that tells a walk the element's children, if one is needed: a count
// where the application's tree vouches for a long listing while the count holds, else a listing.
void sendChildrenCheck(const AtspiElement& element, CallBatch& batch) {
  using Check = ApplicationTree::ChildrenCheck;
  Check check = element.tree ? element.tree->childrenCheck(element.path()) : Check::list;
  if (check == Check::none) return;
  element.aheadCountsChildren = check == Check::count;
  element.aheadCalls[ax::kChildren] = element.aheadCountsChildren ? batch.property(kAccessibleInterface, "ChildCount")
                                                                  : batch.call(kAccessibleInterface, "GetChildren");
}

// Sends the reads a walk will make of an element, its children's check among them, without
// waiting for the replies. With the application's tree, only what the tree lacks is sent.
void sendReads(const AtspiElement* element, const std::vector<std::string_view>& attributes, bool withTree) {
  auto batch = std::make_shared<CallBatch>(element->get());
  if (!batch->usable()) return;
  bool extentsSent = false;
  size_t extents = 0;
  const ApplicationTree::Item* item = withTree ? element->item() : nullptr;
  for (auto name : attributes) {
    if (name == ax::kIdentifier) {
      if (item && item->identifier) continue;
      element->aheadCalls[name] = batch->property(kAccessibleInterface, "AccessibleId");
    } else if (name == ax::kPosition || name == ax::kSize) {
      if (!extentsSent) extents = batch->callWithUint(kComponentInterface, "GetExtents", ATSPI_COORD_TYPE_SCREEN);
      extentsSent = true;
      element->aheadCalls[name] = extents;
    } else if (withTree) {
      continue;
    } else if (name == ax::kTitle) {
      element->aheadCalls[name] = batch->property(kAccessibleInterface, "Name");
    } else if (name == ax::kDescription) {
      element->aheadCalls[name] = batch->property(kAccessibleInterface, "Description");
    } else if (name == ax::kRole) {
      element->aheadCalls[name] = batch->call(kAccessibleInterface, "GetRole");
    }
  }
  sendChildrenCheck(*element, *batch);
  element->ahead = std::move(batch);
}

}  // namespace

// Elements listed together, whose reads are sent a window ahead of the walk that visits them in
// order: the application answers one while the walk reads the previous, and a walk that stops
// early (at its element limit) leaves little sent in vain.
class ReadAhead {
 public:
  ReadAhead(const std::vector<AxElement>& siblings, std::vector<std::string_view> attributes, bool withTree)
      : siblings_(siblings.begin(), siblings.end()), attributes_(std::move(attributes)), withTree_(withTree) {}

  // Sends the reads of the siblings up to a window past `visited`.
  void advance(size_t visited) {
    size_t until = std::min(siblings_.size(), visited + kReadAheadWindow);
    for (; sent_ < until; ++sent_) {
      auto sibling = siblings_[sent_].lock();
      const auto* element = dynamic_cast<const AtspiElement*>(sibling.get());
      if (element && element->get()) sendReads(element, attributes_, withTree_);
    }
  }

 private:
  static constexpr size_t kReadAheadWindow = 64;
  std::vector<std::weak_ptr<const AxElementRef>> siblings_;
  std::vector<std::string_view> attributes_;
  bool withTree_;
  size_t sent_ = 0;
};

namespace {

// Has the reads a walk made of the parent sent ahead for its children.
void sendReadsAhead(const std::vector<AxElement>& elements, const std::vector<std::string_view>& attributes,
                    bool withTree) {
  if (attributes.empty() || elements.empty()) return;
  auto queue = std::make_shared<ReadAhead>(elements, attributes, withTree);
  for (size_t i = 0; i < elements.size(); ++i) {
    if (const auto* element = dynamic_cast<const AtspiElement*>(elements[i].get())) {
      element->siblings = queue;
      element->siblingIndex = i;
    }
  }
  queue->advance(0);
}

// The element's children, each sharing its tree. The element lists them itself (the listing was
// usually sent ahead with its siblings' reads): applications do not report every child they add,
// so the tree cannot vouch for them. The tree learns what the listing shows. Nothing when the
// listing failed or holds an element of another process.
std::optional<std::vector<AxElement>> treeChildren(const AtspiElement& element) {
  if (!element.tree || !element.get() || !element.path()) return std::nullopt;
  ApplicationTree& tree = *element.tree;
  const std::string path = element.path();
  // Where a walk enters the tree, the listings of everything below are confirmed at once.
  tree.confirmBelow(path);
  CallBatch* batch = element.ahead.get();
  auto call = element.aheadCalls.find(ax::kChildren);
  std::optional<CallBatch> own;
  if (!batch || call == element.aheadCalls.end()) {  // not sent ahead: ask now
    batch = &own.emplace(element.get());
    sendChildrenCheck(element, *batch);
    call = element.aheadCalls.find(ax::kChildren);
  }
  const std::vector<std::string>* known = nullptr;
  std::optional<std::vector<std::string>> fresh;
  bool counted = call != element.aheadCalls.end() && element.aheadCountsChildren;
  if (call == element.aheadCalls.end()) {
    known = tree.children(path);  // a childless element
  } else if (counted) {
    if (auto count = batch->integer(call->second)) known = tree.childrenCounted(path, *count);
  } else {
    fresh = tree.childPaths(batch->reply(call->second));
  }
  element.aheadCalls.erase(ax::kChildren);
  if (!known && !fresh && counted) {
    // The count disagrees (or was not answered): the element lists its children.
    CallBatch listing(element.get());
    fresh = tree.childPaths(listing.reply(listing.call(kAccessibleInterface, "GetChildren")));
  }
  if (!known && !fresh) return std::nullopt;
  const std::vector<std::string>& paths = known ? *known : *fresh;
  std::vector<std::shared_ptr<AtspiElement>> children;
  children.reserve(paths.size());
  for (const auto& childPath : paths) {
    GObjectPtr<AtspiAccessible> child(_atspi_ref_accessible(tree.busName().c_str(), childPath.c_str()));
    if (!child) continue;
    auto wrapped = std::make_shared<AtspiElement>(std::move(child));
    wrapped->tree = element.tree;
    wrapped->treeTried = true;
    children.push_back(std::move(wrapped));
  }
  if (fresh) tree.listed(path, std::move(*fresh));
  std::vector<AxElement> listed(children.begin(), children.end());
  sendReadsAhead(listed, element.asked, true);
  return listed;
}

// Brings the application's tree up to date for an element that has none yet, once per element;
// children listed without the tree inherit it, so a walk does so once, where it starts.
void attachTree(const AtspiElement& element, ApplicationTrees& trees) {
  if (element.treeTried || !element.get()) return;
  element.treeTried = true;
  const AtspiObject& object = element.get()->parent;
  if (object.app && object.app->bus_name) element.tree = trees.current(object.app->bus_name);
}

}  // namespace

std::optional<AxValue> valueFromItem(const ApplicationTree::Item& item, std::string_view attribute) {
  if (ApplicationTree::has(item, ATSPI_STATE_DEFUNCT)) return std::nullopt;
  auto text = [](const std::string& s) -> AxValue { return s.empty() ? AxValue{} : AxValue{s}; };
  if (attribute == ax::kRole) {
    auto name = axRoleName(item.role, ApplicationTree::has(item, ATSPI_STATE_MULTI_LINE));
    return name ? AxValue{std::move(*name)} : AxValue{};
  }
  if (attribute == ax::kTitle) return text(item.name);
  if (attribute == ax::kDescription) return text(item.description);
  if (attribute == ax::kEnabled) return AxValue{ApplicationTree::enabled(item)};
  if (attribute == ax::kFocused) return AxValue{ApplicationTree::has(item, ATSPI_STATE_FOCUSED)};
  if (attribute == ax::kIdentifier && item.identifier) return text(*item.identifier);
  return std::nullopt;
}

// Children listed by the element itself share its tree, so that none of them takes it again.
void inheritTree(const AtspiElement& parent, const std::vector<AxElement>& children) {
  if (!parent.treeTried) return;
  for (const auto& child : children) {
    if (const auto* e = dynamic_cast<const AtspiElement*>(child.get())) {
      e->tree = parent.tree;
      e->treeTried = true;
    }
  }
}

// Serves what the application's tree holds (role, names, states, children, windows).
void readFromTree(const AtspiElement& element, const std::vector<std::string_view>& attributes,
                  std::vector<AxValue>& values, std::vector<bool>& done, ApplicationTrees& trees) {
  for (auto name : attributes) {
    if (name == ax::kChildren || name == ax::kWindows) attachTree(element, trees);
  }
  if (!element.tree) return;
  const ApplicationTree::Item* item = element.item();
  for (size_t i = 0; i < attributes.size(); ++i) {
    auto name = attributes[i];
    if (name == ax::kChildren || name == ax::kWindows) {
      auto children = treeChildren(element);
      if (!children) continue;
      if (name == ax::kWindows) {
        // Only an application has windows; its own item may be missing from the tree.
        bool application = item ? item->role == ATSPI_ROLE_APPLICATION
                                : std::strcmp(element.path(), kApplicationRootPath) == 0;
        if (!application) continue;
        std::vector<AxElement> windows;
        for (auto& child : *children) {
          const auto* childItem = atspiElement(child)->item();
          if (childItem && isWindowRole(childItem->role)) windows.push_back(std::move(child));
        }
        values[i] = std::move(windows);
      } else {
        values[i] = std::move(*children);
      }
      done[i] = true;
      continue;
    }
    if (!item) continue;
    if (auto value = valueFromItem(*item, name)) {
      values[i] = std::move(*value);
      done[i] = true;
    }
  }
}

// Reads the element's plain attributes (names, role, identifier, extents) with all calls in
// flight at once; the slots of other attributes are left for the caller.
void readPlainAttributes(const AtspiElement& element, const std::vector<std::string_view>& attributes,
                         std::vector<AxValue>& values, std::vector<bool>& done, AppSpaces& spaces) {
  AtspiAccessible* a = element.get();
  CallBatch batch(a);
  if (!batch.usable()) return;
  constexpr size_t kNone = SIZE_MAX;
  struct Call {
    CallBatch* batch = nullptr;
    size_t index = kNone;
  };
  std::vector<Call> calls(attributes.size());
  Call extents;
  // A walk reads each element's role and then its children: both travel in the same round trip,
  // unless the application's tree lists the children or they were sent ahead.
  bool walkVisit = std::find(attributes.begin(), attributes.end(), ax::kRole) != attributes.end();
  if (walkVisit) {
    // Kept as the library's own names, which outlive the caller's list.
    element.asked.clear();
    for (auto known : {ax::kRole, ax::kTitle, ax::kDescription, ax::kIdentifier, ax::kPosition, ax::kSize}) {
      if (std::find(attributes.begin(), attributes.end(), known) != attributes.end()) element.asked.push_back(known);
    }
  }
  if (element.siblings) element.siblings->advance(element.siblingIndex + 1);
  // Where a walk starts, the children come from the application's tree.
  bool treeComing = !element.treeTried;
  auto sentAhead = [&](std::string_view name) -> std::optional<Call> {
    auto it = element.aheadCalls.find(name);
    if (it == element.aheadCalls.end()) return std::nullopt;
    return Call{element.ahead.get(), it->second};
  };
  // An element with the application's tree leaves its listing to the tree's reader.
  std::optional<Call> aheadChildren = element.tree ? std::nullopt : sentAhead(ax::kChildren);
  size_t children = walkVisit && !element.tree && !treeComing && !aheadChildren ? batch.call(kAccessibleInterface, "GetChildren") : kNone;
  for (size_t i = 0; i < attributes.size(); ++i) {
    if (done[i]) continue;
    auto name = attributes[i];
    if (name == ax::kChildren) continue;  // served from the listing below
    if (auto ahead = sentAhead(name)) calls[i] = *ahead;
    else if (name == ax::kTitle) calls[i] = {&batch, batch.property(kAccessibleInterface, "Name")};
    else if (name == ax::kDescription) calls[i] = {&batch, batch.property(kAccessibleInterface, "Description")};
    else if (name == ax::kIdentifier) calls[i] = {&batch, batch.property(kAccessibleInterface, "AccessibleId")};
    else if (name == ax::kRole) calls[i] = {&batch, batch.call(kAccessibleInterface, "GetRole")};
    else if (name == ax::kPosition || name == ax::kSize) {
      if (extents.index == kNone) {
        extents = {&batch, batch.callWithUint(kComponentInterface, "GetExtents", ATSPI_COORD_TYPE_SCREEN)};
      }
      calls[i] = extents;
    }
  }
  for (size_t i = 0; i < attributes.size(); ++i) {
    if (calls[i].index == kNone) continue;
    done[i] = true;
    auto name = attributes[i];
    CallBatch& source = *calls[i].batch;
    if (name == ax::kRole) {
      if (auto role = source.uint(calls[i].index)) values[i] = axRoleOf(a, static_cast<AtspiRole>(*role));
    } else if (name == ax::kPosition || name == ax::kSize) {
      // Read in the application's own space (see AtspiAppSpace).
      DBusMessage* reply = source.reply(calls[i].index);
      DBusMessageIter iter, rect;
      dbus_int32_t box[4] = {0, 0, 0, 0};
      if (!reply || !dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRUCT) {
        continue;
      }
      dbus_message_iter_recurse(&iter, &rect);
      for (auto& part : box) {
        if (dbus_message_iter_get_arg_type(&rect) != DBUS_TYPE_INT32) break;
        dbus_message_iter_get_basic(&rect, &part);
        dbus_message_iter_next(&rect);
      }
      AtspiRect r = spaces.toRoot(a, AtspiRect{box[0], box[1], box[2], box[3]});
      if (name == ax::kPosition) values[i] = AxPoint{static_cast<double>(r.x), static_cast<double>(r.y)};
      else values[i] = AxSize{static_cast<double>(r.width), static_cast<double>(r.height)};
    } else {
      // An empty name, description or identifier counts as none, as for an untitled element.
      auto text = source.string(calls[i].index);
      if (text && name == ax::kIdentifier && element.tree && element.item()) element.tree->identified(element.path(), *text);
      if (text && !text->empty()) values[i] = std::move(*text);
    }
  }
  DBusMessage* listing = aheadChildren ? aheadChildren->batch->reply(aheadChildren->index)
                        : children != kNone ? batch.reply(children) : nullptr;
  if (!listing) return;
  element.aheadCalls.erase(ax::kChildren);
  element.prefetchedChildren = childrenInReply(listing);
  if (element.prefetchedChildren) sendReadsAhead(*element.prefetchedChildren, element.asked, false);
}

}  // namespace mirvane::linux_backend
