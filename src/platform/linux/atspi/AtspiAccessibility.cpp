#include "platform/linux/atspi/AtspiAccessibility.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/linux/atspi/AtspiApplicationTree.h"
#include "platform/linux/atspi/AtspiCalls.h"

// libatspi's parser of an object reference, (so), into its accessible object (a new reference, or
// null for the null object). Exported by the library, though its headers do not list it; it lets
// a whole list of children arrive in one call instead of one call per child.
extern "C" AtspiAccessible* _atspi_dbus_consume_accessible(DBusMessageIter* iter);
// libatspi's accessible object for a remote (bus name, path), a new reference; exported alike.
extern "C" AtspiAccessible* _atspi_ref_accessible(const char* app, const char* path);

namespace mirvane::linux_backend {
namespace {

constexpr int kStartupTimeoutMs = 3000;
// Deepest chain followed when descending to the element under a point.
constexpr int kMaxHitDepth = 64;

// One GError slot, freed with the scope.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ~ErrorSlot() { g_clear_error(&error_); }
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  GError** out() {
    g_clear_error(&error_);
    return &error_;
  }
  bool failed() const { return error_ != nullptr; }

 private:
  GError* error_ = nullptr;
};

// A g_malloc'ed string, freed with the scope.
struct GString_ {
  gchar* s = nullptr;
  ~GString_() { g_free(s); }
};


using atspi_calls::CallBatch;
using atspi_calls::kAccessibleInterface;
using atspi_calls::kApplicationRootPath;
using atspi_calls::kCallTimeoutMs;
using atspi_calls::kComponentInterface;

class ReadAhead;

// An accessible, one reference owned. Detached elements (a process without an accessible
// application) and the system-wide element hold none.
class AtspiElement final : public AxElementRef {
 public:
  enum class Kind { accessible, systemWide, detached };
  explicit AtspiElement(AtspiAccessible* adopted) : accessible(adopted), kind(Kind::accessible) {}
  explicit AtspiElement(Kind k) : kind(k) {}
  ~AtspiElement() override {
    if (accessible) g_object_unref(accessible);
  }
  AtspiElement(const AtspiElement&) = delete;
  AtspiElement& operator=(const AtspiElement&) = delete;

  AtspiAccessible* accessible = nullptr;
  Kind kind;
  // Children that arrived with the element's own attributes, kept until the walk asks for them,
  // so that visiting an element costs one round trip instead of two.
  mutable std::optional<std::vector<AxElement>> prefetchedChildren;
  // The application's tree, kept current across requests; this element's role, names and states
  // are served from it, and its children once the element confirmed them.
  mutable std::shared_ptr<ApplicationTree> tree;
  mutable bool treeTried = false;
  // The attributes a walk read of this element: it reads the same of each child, so they are
  // sent for all children at once when the children are listed.
  mutable std::vector<std::string_view> asked;
  // Reads already in flight for this element (sent with its siblings'), by attribute; the
  // children's listing under kChildren.
  mutable std::shared_ptr<CallBatch> ahead;
  mutable std::unordered_map<std::string_view, size_t> aheadCalls;
  // Whether the call sent ahead under kChildren counts the children instead of listing them.
  mutable bool aheadCountsChildren = false;
  // The siblings this element was listed with, whose reads are sent a window ahead of the walk.
  mutable std::shared_ptr<ReadAhead> siblings;
  mutable size_t siblingIndex = 0;

  const ApplicationTree::Item* item() const {
    return tree && accessible ? tree->find(accessible->parent.path) : nullptr;
  }
};

AxElement wrap(AtspiAccessible* adopted) {
  if (!adopted) return nullptr;
  return std::make_shared<AtspiElement>(adopted);
}

AtspiAccessible* accessibleOf(const AxElement& element) {
  const auto* e = dynamic_cast<const AtspiElement*>(element.get());
  return e ? e->accessible : nullptr;
}

const AtspiElement* atspiElement(const AxElement& element) {
  return dynamic_cast<const AtspiElement*>(element.get());
}

bool isSystemWide(const AxElement& element) {
  const auto* e = dynamic_cast<const AtspiElement*>(element.get());
  return e && e->kind == AtspiElement::Kind::systemWide;
}

class StateSet {
 public:
  explicit StateSet(AtspiAccessible* a) : set_(a ? atspi_accessible_get_state_set(a) : nullptr) {}
  ~StateSet() {
    if (set_) g_object_unref(set_);
  }
  StateSet(const StateSet&) = delete;
  StateSet& operator=(const StateSet&) = delete;
  bool has(AtspiStateType state) const { return set_ && atspi_state_set_contains(set_, state); }
  bool defunct() const { return !set_ || has(ATSPI_STATE_DEFUNCT); }

 private:
  AtspiStateSet* set_;
};

// AT-SPI roles as the AX role names the behaviour compares; one table, the rest is AXUnknown.
const std::unordered_map<int, const char*>& roleNames() {
  static const std::unordered_map<int, const char*> table = {
      {ATSPI_ROLE_APPLICATION, "AXApplication"},
      {ATSPI_ROLE_PUSH_BUTTON, "AXButton"},
      {ATSPI_ROLE_TOGGLE_BUTTON, "AXCheckBox"},
      {ATSPI_ROLE_CHECK_BOX, "AXCheckBox"},
      {ATSPI_ROLE_RADIO_BUTTON, "AXRadioButton"},
      {ATSPI_ROLE_PAGE_TAB, "AXRadioButton"},
      {ATSPI_ROLE_ENTRY, "AXTextField"},
      {ATSPI_ROLE_PASSWORD_TEXT, "AXTextField"},
      {ATSPI_ROLE_TEXT, "AXTextField"},  // AXTextArea when it spans several lines
      {ATSPI_ROLE_TERMINAL, "AXTextArea"},
      {ATSPI_ROLE_COMBO_BOX, "AXComboBox"},
      {ATSPI_ROLE_FRAME, "AXWindow"},
      {ATSPI_ROLE_WINDOW, "AXWindow"},
      {ATSPI_ROLE_DIALOG, "AXDialog"},
      {ATSPI_ROLE_ALERT, "AXDialog"},
      {ATSPI_ROLE_FILE_CHOOSER, "AXDialog"},
      {ATSPI_ROLE_COLOR_CHOOSER, "AXDialog"},
      {ATSPI_ROLE_FONT_CHOOSER, "AXDialog"},
      {ATSPI_ROLE_LABEL, "AXStaticText"},
      {ATSPI_ROLE_STATIC, "AXStaticText"},
      {ATSPI_ROLE_CAPTION, "AXStaticText"},
      {ATSPI_ROLE_PARAGRAPH, "AXStaticText"},
      {ATSPI_ROLE_HEADING, "AXHeading"},
      {ATSPI_ROLE_PANEL, "AXGroup"},
      {ATSPI_ROLE_FILLER, "AXGroup"},
      {ATSPI_ROLE_SECTION, "AXGroup"},
      {ATSPI_ROLE_FORM, "AXGroup"},
      {ATSPI_ROLE_GROUPING, "AXGroup"},
      {ATSPI_ROLE_STATUS_BAR, "AXGroup"},
      {ATSPI_ROLE_INTERNAL_FRAME, "AXGroup"},
      {ATSPI_ROLE_LAYERED_PANE, "AXGroup"},
      {ATSPI_ROLE_ROOT_PANE, "AXGroup"},
      {ATSPI_ROLE_GLASS_PANE, "AXGroup"},
      {ATSPI_ROLE_OPTION_PANE, "AXGroup"},
      {ATSPI_ROLE_VIEWPORT, "AXGroup"},
      {ATSPI_ROLE_SCROLL_PANE, "AXScrollArea"},
      {ATSPI_ROLE_SCROLL_BAR, "AXScrollBar"},
      {ATSPI_ROLE_SPLIT_PANE, "AXSplitGroup"},
      {ATSPI_ROLE_SEPARATOR, "AXSplitter"},
      {ATSPI_ROLE_SLIDER, "AXSlider"},
      {ATSPI_ROLE_SPIN_BUTTON, "AXIncrementor"},
      {ATSPI_ROLE_PROGRESS_BAR, "AXProgressIndicator"},
      {ATSPI_ROLE_LEVEL_BAR, "AXLevelIndicator"},
      {ATSPI_ROLE_MENU_BAR, "AXMenuBar"},
      {ATSPI_ROLE_MENU, "AXMenu"},
      {ATSPI_ROLE_POPUP_MENU, "AXMenu"},
      {ATSPI_ROLE_MENU_ITEM, "AXMenuItem"},
      {ATSPI_ROLE_CHECK_MENU_ITEM, "AXMenuItem"},
      {ATSPI_ROLE_RADIO_MENU_ITEM, "AXMenuItem"},
      {ATSPI_ROLE_TEAROFF_MENU_ITEM, "AXMenuItem"},
      {ATSPI_ROLE_TOOL_BAR, "AXToolbar"},
      {ATSPI_ROLE_TOOL_TIP, "AXHelpTag"},
      {ATSPI_ROLE_PAGE_TAB_LIST, "AXTabGroup"},
      {ATSPI_ROLE_LIST, "AXList"},
      {ATSPI_ROLE_LIST_BOX, "AXList"},
      {ATSPI_ROLE_LIST_ITEM, "AXCell"},
      {ATSPI_ROLE_TABLE, "AXTable"},
      {ATSPI_ROLE_TREE, "AXOutline"},
      {ATSPI_ROLE_TREE_TABLE, "AXOutline"},
      {ATSPI_ROLE_TREE_ITEM, "AXRow"},
      {ATSPI_ROLE_TABLE_ROW, "AXRow"},
      {ATSPI_ROLE_TABLE_CELL, "AXCell"},
      {ATSPI_ROLE_TABLE_COLUMN_HEADER, "AXCell"},
      {ATSPI_ROLE_TABLE_ROW_HEADER, "AXCell"},
      {ATSPI_ROLE_COLUMN_HEADER, "AXCell"},
      {ATSPI_ROLE_ROW_HEADER, "AXCell"},
      {ATSPI_ROLE_IMAGE, "AXImage"},
      {ATSPI_ROLE_ICON, "AXImage"},
      {ATSPI_ROLE_CANVAS, "AXImage"},
      {ATSPI_ROLE_DRAWING_AREA, "AXImage"},
      {ATSPI_ROLE_LINK, "AXLink"},
      {ATSPI_ROLE_DOCUMENT_WEB, "AXWebArea"},
      {ATSPI_ROLE_DOCUMENT_FRAME, "AXWebArea"},
      {ATSPI_ROLE_DOCUMENT_TEXT, "AXTextArea"},
      {ATSPI_ROLE_CALENDAR, "AXGroup"},
  };
  return table;
}

bool isWindowRole(AtspiRole role) {
  return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG ||
         role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER;
}

bool isCheckableRole(AtspiRole role) {
  return role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_TOGGLE_BUTTON || role == ATSPI_ROLE_RADIO_BUTTON ||
         role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM;
}

bool isTextRole(AtspiRole role) {
  return role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_PASSWORD_TEXT ||
         role == ATSPI_ROLE_TERMINAL || role == ATSPI_ROLE_DOCUMENT_TEXT;
}

// Whether the element offers an interface; libatspi answers from the interface list it keeps.
template <auto Getter>
bool implements(AtspiAccessible* a) {
  auto* iface = Getter(a);
  if (!iface) return false;
  g_object_unref(iface);
  return true;
}

AtspiRole roleOf(AtspiAccessible* a) {
  ErrorSlot error;
  AtspiRole role = atspi_accessible_get_role(a, error.out());
  return error.failed() ? ATSPI_ROLE_INVALID : role;
}

AxValue axRoleName(AtspiAccessible* a, AtspiRole role) {
  if (role == ATSPI_ROLE_INVALID) return {};
  if (role == ATSPI_ROLE_TEXT && StateSet(a).has(ATSPI_STATE_MULTI_LINE)) return std::string("AXTextArea");
  auto it = roleNames().find(role);
  return std::string(it == roleNames().end() ? "AXUnknown" : it->second);
}

AxValue axRole(AtspiAccessible* a) {
  AtspiRole role = roleOf(a);
  if (role == ATSPI_ROLE_INVALID) return {};
  return axRoleName(a, role);
}

// The children in a GetChildren reply, or nothing when the reply is not such a list.
std::optional<std::vector<AxElement>> childrenInReply(DBusMessage* reply) {
  DBusMessageIter iter, list;
  if (!reply || !dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
    return std::nullopt;
  }
  std::vector<AxElement> children;
  dbus_message_iter_recurse(&iter, &list);
  while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT) {
    if (AtspiAccessible* child = _atspi_dbus_consume_accessible(&list)) children.push_back(wrap(child));
  }
  return children;
}

// Adds to `batch` the call that tells a walk the element's children, if one is needed: a count
// where the application's tree vouches for a long listing while the count holds, else a listing.
void sendChildrenCheck(const AtspiElement& element, CallBatch& batch) {
  using Check = ApplicationTree::ChildrenCheck;
  Check check = element.tree ? element.tree->childrenCheck(element.accessible->parent.path) : Check::list;
  if (check == Check::none) return;
  element.aheadCountsChildren = check == Check::count;
  element.aheadCalls[ax::kChildren] = element.aheadCountsChildren ? batch.property(kAccessibleInterface, "ChildCount")
                                                                  : batch.call(kAccessibleInterface, "GetChildren");
}

// Sends the reads a walk will make of an element, its children's check among them, without
// waiting for the replies. With the application's tree, only what the tree lacks is sent.
void sendReads(const AtspiElement* element, const std::vector<std::string_view>& attributes, bool withTree) {
  auto batch = std::make_shared<CallBatch>(element->accessible);
  if (!batch->usable()) return;
  bool extentsSent = false;
  size_t extents = 0;
  for (auto name : attributes) {
    if (name == ax::kIdentifier) {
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
      if (element && element->accessible) sendReads(element, attributes_, withTree_);
    }
  }

 private:
  static constexpr size_t kReadAheadWindow = 64;
  std::vector<std::weak_ptr<const AxElementRef>> siblings_;
  std::vector<std::string_view> attributes_;
  bool withTree_;
  size_t sent_ = 0;
};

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
  if (!element.tree || !element.accessible || !element.accessible->parent.path) return std::nullopt;
  ApplicationTree& tree = *element.tree;
  const std::string path = element.accessible->parent.path;
  CallBatch* batch = element.ahead.get();
  auto call = element.aheadCalls.find(ax::kChildren);
  std::optional<CallBatch> own;
  if (!batch || call == element.aheadCalls.end()) {  // not sent ahead: ask now
    batch = &own.emplace(element.accessible);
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
    CallBatch listing(element.accessible);
    fresh = tree.childPaths(listing.reply(listing.call(kAccessibleInterface, "GetChildren")));
  }
  if (!known && !fresh) return std::nullopt;
  const std::vector<std::string>& paths = known ? *known : *fresh;
  std::vector<std::shared_ptr<AtspiElement>> children;
  children.reserve(paths.size());
  for (const auto& childPath : paths) {
    AtspiAccessible* child = _atspi_ref_accessible(tree.busName().c_str(), childPath.c_str());
    if (!child) continue;
    auto wrapped = std::make_shared<AtspiElement>(child);
    wrapped->tree = element.tree;
    wrapped->treeTried = true;
    children.push_back(std::move(wrapped));
  }
  if (fresh) tree.listed(path, std::move(*fresh));
  std::vector<AxElement> listed(children.begin(), children.end());
  sendReadsAhead(listed, element.asked, true);
  return listed;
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

// Brings the application's tree up to date for an element that has none yet, once per element;
// children listed without the tree inherit it, so a walk does so once, where it starts.
void attachTree(const AtspiElement& element, ApplicationTrees& trees) {
  if (element.treeTried || !element.accessible) return;
  element.treeTried = true;
  const AtspiObject& object = element.accessible->parent;
  if (object.app && object.app->bus_name) element.tree = trees.current(object.app->bus_name);
}

AxValue axRoleName(const ApplicationTree& tree, const ApplicationTree::Item& item) {
  if (item.role == ATSPI_ROLE_INVALID) return {};
  if (item.role == ATSPI_ROLE_TEXT && tree.has(item, ATSPI_STATE_MULTI_LINE)) return std::string("AXTextArea");
  auto it = roleNames().find(item.role);
  return std::string(it == roleNames().end() ? "AXUnknown" : it->second);
}

// Serves what the application's tree holds (role, names, states, children, windows).
void readFromTree(const AtspiElement& element, const std::vector<std::string_view>& attributes,
                  std::vector<AxValue>& values, std::vector<bool>& done, ApplicationTrees& trees) {
  for (auto name : attributes) {
    if (name == ax::kChildren || name == ax::kWindows) attachTree(element, trees);
  }
  if (!element.tree) return;
  const ApplicationTree& tree = *element.tree;
  const ApplicationTree::Item* item = element.item();
  auto text = [](const std::string& s) -> AxValue { return s.empty() ? AxValue{} : AxValue{s}; };
  for (size_t i = 0; i < attributes.size(); ++i) {
    auto name = attributes[i];
    if (name == ax::kChildren || name == ax::kWindows) {
      auto children = treeChildren(element);
      if (!children) continue;
      if (name == ax::kWindows) {
        // Only an application has windows; its own item may be missing from the tree.
        bool application = item ? item->role == ATSPI_ROLE_APPLICATION
                                : std::strcmp(element.accessible->parent.path, kApplicationRootPath) == 0;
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
    if (!item || tree.has(*item, ATSPI_STATE_DEFUNCT)) continue;
    if (name == ax::kRole) values[i] = axRoleName(tree, *item);
    else if (name == ax::kTitle) values[i] = text(item->name);
    else if (name == ax::kDescription) values[i] = text(item->description);
    else if (name == ax::kEnabled) values[i] = tree.has(*item, ATSPI_STATE_ENABLED);
    else if (name == ax::kFocused) values[i] = tree.has(*item, ATSPI_STATE_FOCUSED);
    else continue;
    done[i] = true;
  }
}

// Reads the element's plain attributes (names, role, identifier, extents) with all calls in
// flight at once; the slots of other attributes are left for the caller.
void readPlainAttributes(const AtspiElement& element, const std::vector<std::string_view>& attributes,
                         std::vector<AxValue>& values, std::vector<bool>& done) {
  AtspiAccessible* a = element.accessible;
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
      if (auto role = source.uint(calls[i].index)) values[i] = axRoleName(a, static_cast<AtspiRole>(*role));
    } else if (name == ax::kPosition || name == ax::kSize) {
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
      if (name == ax::kPosition) values[i] = AxPoint{static_cast<double>(box[0]), static_cast<double>(box[1])};
      else values[i] = AxSize{static_cast<double>(box[2]), static_cast<double>(box[3])};
    } else {
      // An empty name, description or identifier counts as none, as for an untitled element.
      auto text = source.string(calls[i].index);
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

// A string attribute that is absent when empty, as an untitled element has no title.
AxValue nonEmpty(gchar* owned, bool failed) {
  GString_ hold{owned};
  if (failed || !owned || !*owned) return {};
  return std::string(owned);
}

std::optional<AtspiRect> extentsOf(AtspiAccessible* a) {
  ErrorSlot error;
  AtspiRect* rect = atspi_component_get_extents(ATSPI_COMPONENT(a), ATSPI_COORD_TYPE_SCREEN, error.out());
  if (error.failed() || !rect) {
    g_free(rect);
    return std::nullopt;
  }
  AtspiRect copy = *rect;
  g_free(rect);
  return copy;
}

std::optional<std::string> textContents(AtspiAccessible* a) {
  ErrorSlot error;
  gchar* text = atspi_text_get_text(ATSPI_TEXT(a), 0, -1, error.out());
  GString_ hold{text};
  if (error.failed() || !text) return std::nullopt;
  return std::string(text);
}

// Whether the element holds its value as editable text (its value is the text).
bool holdsEditableText(AtspiAccessible* a, AtspiRole role) {
  if (!implements<atspi_accessible_get_text_iface>(a)) return false;
  return isTextRole(role) || StateSet(a).has(ATSPI_STATE_EDITABLE);
}

AxValue axValue(AtspiAccessible* a) {
  AtspiRole role = roleOf(a);
  if (role == ATSPI_ROLE_INVALID) return {};
  if (isCheckableRole(role)) {
    StateSet states(a);
    if (states.defunct()) return {};
    return AxNumber{states.has(ATSPI_STATE_CHECKED) ? 1.0 : 0.0, true};
  }
  if (holdsEditableText(a, role) || role == ATSPI_ROLE_COMBO_BOX) {
    if (auto text = textContents(a)) return *text;
    if (role != ATSPI_ROLE_COMBO_BOX) return {};
  }
  if (implements<atspi_accessible_get_value_iface>(a)) {
    ErrorSlot error;
    double value = atspi_value_get_current_value(ATSPI_VALUE(a), error.out());
    if (error.failed()) return {};
    return AxNumber{value, value == static_cast<double>(static_cast<long long>(value))};
  }
  return {};
}

std::vector<AxElement> childrenOf(AtspiAccessible* a) {
  std::vector<AxElement> children;
  CallBatch batch(a);
  if (batch.usable()) {
    if (auto listed = childrenInReply(batch.reply(batch.call(kAccessibleInterface, "GetChildren")))) return *listed;
  }
  ErrorSlot error;
  int count = atspi_accessible_get_child_count(a, error.out());
  if (error.failed() || count <= 0) return children;
  children.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(a, i, error.out());
    if (child && !error.failed()) {
      children.push_back(wrap(child));
    } else if (child) {
      g_object_unref(child);
    }
  }
  return children;
}

AxValue parentOf(AtspiAccessible* a) {
  ErrorSlot error;
  AtspiAccessible* parent = atspi_accessible_get_parent(a, error.out());
  if (error.failed() || !parent) {
    if (parent) g_object_unref(parent);
    return {};
  }
  // An application's parent is the desktop, which has no counterpart among AX elements.
  if (roleOf(parent) == ATSPI_ROLE_DESKTOP_FRAME) {
    g_object_unref(parent);
    return {};
  }
  return wrap(parent);
}

// The first window of `app` that is active (has the keyboard focus), or null.
AtspiAccessible* activeWindowOf(AtspiAccessible* app) {
  ErrorSlot error;
  int count = atspi_accessible_get_child_count(app, error.out());
  for (int i = 0; !error.failed() && i < count; ++i) {
    AtspiAccessible* window = atspi_accessible_get_child_at_index(app, i, error.out());
    if (!window) continue;
    if (StateSet(window).has(ATSPI_STATE_ACTIVE)) return window;
    g_object_unref(window);
  }
  return nullptr;
}

// The focused element inside `window`, found in the application's tree: the last element in
// depth-first order whose states hold "focused" (a focused container precedes its focused
// descendant). Null when the tree shows that nothing is focused; nothing when there is no tree or
// it leaves out part of the window, where the focused element could hide. Focus changes are
// reported (they keep the tree's states current), and a child packed without a report that takes
// the focus reports that too, so the kept tree serves; the element found must still hold it.
std::optional<AxElement> focusedInTree(AtspiAccessible* window, ApplicationTrees& trees) {
  const AtspiObject& object = window->parent;
  if (!object.app || !object.app->bus_name || !object.path) return std::nullopt;
  auto tree = trees.current(object.app->bus_name);
  if (!tree || !tree->find(object.path)) return std::nullopt;
  bool complete = true;
  const std::string* found = nullptr;
  std::vector<const std::string*> pending;
  std::string windowPath = object.path;
  pending.push_back(&windowPath);
  while (!pending.empty()) {
    const std::string* path = pending.back();
    pending.pop_back();
    const auto* item = tree->find(*path);
    if (item && tree->has(*item, ATSPI_STATE_FOCUSED)) found = path;
    if (const auto* children = tree->children(*path)) {
      for (auto it = children->rbegin(); it != children->rend(); ++it) pending.push_back(&*it);
    } else {
      complete = false;
    }
  }
  if (!found) return complete ? std::optional<AxElement>(nullptr) : std::nullopt;
  AtspiAccessible* accessible = _atspi_ref_accessible(tree->busName().c_str(), found->c_str());
  if (!accessible) return std::nullopt;
  if (!StateSet(accessible).has(ATSPI_STATE_FOCUSED)) {
    g_object_unref(accessible);
    return std::nullopt;
  }
  auto element = std::make_shared<AtspiElement>(accessible);
  element->tree = std::move(tree);
  element->treeTried = true;
  return AxElement(std::move(element));
}

// The focused element inside `window`, found by the application itself in one call.
AtspiAccessible* focusedInside(AtspiAccessible* window) {
  AtspiStateSet* states = atspi_state_set_new(nullptr);
  atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
  AtspiMatchRule* rule = atspi_match_rule_new(states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE,
                                              nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
                                              ATSPI_Collection_MATCH_NONE, FALSE);
  g_object_unref(states);
  ErrorSlot error;
  GArray* matches = atspi_collection_get_matches(ATSPI_COLLECTION(window), rule, ATSPI_Collection_SORT_ORDER_CANONICAL,
                                                 0, TRUE, error.out());
  g_object_unref(rule);
  AtspiAccessible* found = nullptr;
  if (matches) {
    // The deepest focused element is the last in canonical order (a focused container precedes it).
    for (guint i = 0; i < matches->len; ++i) {
      AtspiAccessible* match = g_array_index(matches, AtspiAccessible*, i);
      if (found) g_object_unref(found);
      found = match;
    }
    g_array_free(matches, TRUE);
  }
  return found;
}

std::vector<AtspiAccessible*> applications() {
  std::vector<AtspiAccessible*> apps;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return apps;
  ErrorSlot error;
  int count = atspi_accessible_get_child_count(desktop, error.out());
  for (int i = 0; !error.failed() && i < count; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, error.out());
    if (app) apps.push_back(app);
  }
  g_object_unref(desktop);
  return apps;
}

void releaseAll(std::vector<AtspiAccessible*>& list) {
  for (auto* a : list) g_object_unref(a);
  list.clear();
}

int pidOf(AtspiAccessible* a) {
  ErrorSlot error;
  guint pid = atspi_accessible_get_process_id(a, error.out());
  return error.failed() ? 0 : static_cast<int>(pid);
}

std::string nameOf(AtspiAccessible* a) {
  ErrorSlot error;
  GString_ name{atspi_accessible_get_name(a, error.out())};
  return (error.failed() || !name.s) ? "" : name.s;
}

// ---- X11: the stacking order, for hits and window raising ------------------------------------

std::vector<Window> clientWindows(Display* display, Window root, const char* property) {
  std::vector<Window> windows;
  Atom atom = XInternAtom(display, property, False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, root, atom, 0, 1 << 16, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      data && format == 32) {
    auto* ids = reinterpret_cast<unsigned long*>(data);
    windows.assign(ids, ids + count);
  }
  if (data) XFree(data);
  return windows;
}

int windowPid(Display* display, Window w) {
  Atom atom = XInternAtom(display, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  int pid = 0;
  if (XGetWindowProperty(display, w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && count == 1 && format == 32) {
    pid = static_cast<int>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return pid;
}

std::string windowTitle(Display* display, Window w) {
  Atom atom = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, w, atom, 0, 4096, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data && format == 8) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data) XFree(data);
  return title;
}

struct ClientHit {
  int pid = 0;
  std::string title;
};

// The topmost viewable client window that holds the point (root coordinates).
std::optional<ClientHit> topClientAt(Display* display, Window root, int x, int y) {
  X11ErrorTrap trap(display);
  auto stacking = clientWindows(display, root, "_NET_CLIENT_LIST_STACKING");
  for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, *it, &attributes) || attributes.map_state != IsViewable) continue;
    int left = 0, top = 0;
    Window child;
    if (!XTranslateCoordinates(display, *it, root, 0, 0, &left, &top, &child)) continue;
    if (x >= left && x < left + attributes.width && y >= top && y < top + attributes.height) {
      return ClientHit{windowPid(display, *it), windowTitle(display, *it)};
    }
  }
  return std::nullopt;
}

// Asks the window manager to activate (raise and focus) the client window of `pid` titled `title`.
bool activateClient(Display* display, Window root, int pid, const std::string& title) {
  X11ErrorTrap trap(display);
  Window chosen = 0;
  for (Window w : clientWindows(display, root, "_NET_CLIENT_LIST")) {
    if (windowPid(display, w) != pid) continue;
    if (windowTitle(display, w) == title) {
      chosen = w;
      break;
    }
    if (!chosen) chosen = w;
  }
  if (!chosen) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = chosen;
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager-like tool: honoured without focus stealing checks
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XRaiseWindow(display, chosen);
  XFlush(display);
  return !trap.failed();
}

bool contains(const AtspiRect& r, int x, int y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

const char* const kPressActions[] = {"click", "press", "toggle", "jump", "activate"};

}  // namespace

// The element that last gained the keyboard focus in each application, learnt from the
// applications' focus events, so that the focused element is found without searching a window.
class AtspiAccessibility::FocusTracker {
 public:
  FocusTracker() {
    listener_ = atspi_event_listener_new(&FocusTracker::onEvent, this, nullptr);
    ErrorSlot error;
    if (listener_) atspi_event_listener_register(listener_, "object:state-changed:focused", error.out());
  }
  ~FocusTracker() {
    if (listener_) {
      ErrorSlot error;
      atspi_event_listener_deregister(listener_, "object:state-changed:focused", error.out());
      g_object_unref(listener_);
    }
    for (auto& [app, element] : focused_) g_object_unref(element);
  }
  FocusTracker(const FocusTracker&) = delete;
  FocusTracker& operator=(const FocusTracker&) = delete;

  // The last element focused in the application on `busName` (a new reference), or null.
  AtspiAccessible* last(const char* busName) const {
    auto it = focused_.find(busName);
    return it == focused_.end() ? nullptr : static_cast<AtspiAccessible*>(g_object_ref(it->second));
  }
  void remember(AtspiAccessible* element) {
    const AtspiObject& object = element->parent;
    if (!object.app || !object.app->bus_name) return;
    auto& slot = focused_[object.app->bus_name];
    if (slot == element) return;
    if (slot) g_object_unref(slot);
    slot = static_cast<AtspiAccessible*>(g_object_ref(element));
  }

 private:
  static void onEvent(AtspiEvent* event, void* self) {
    if (event->source && event->detail1) static_cast<FocusTracker*>(self)->remember(event->source);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
  }

  AtspiEventListener* listener_ = nullptr;
  std::unordered_map<std::string, AtspiAccessible*> focused_;
};

AtspiAccessibility::AtspiAccessibility(X11Connection& x11) : x11_(x11) {}
AtspiAccessibility::~AtspiAccessibility() = default;

namespace {
// Whether `element` lies inside `window` (or is it), following parents.
bool isInside(AtspiAccessible* element, AtspiAccessible* window) {
  AtspiAccessible* current = static_cast<AtspiAccessible*>(g_object_ref(element));
  bool inside = false;
  for (int depth = 0; current && depth < kMaxHitDepth; ++depth) {
    const AtspiObject& a = current->parent;
    const AtspiObject& w = window->parent;
    if (current == window || (a.path && w.path && a.app && w.app && std::strcmp(a.path, w.path) == 0 &&
                              std::strcmp(a.app->bus_name, w.app->bus_name) == 0)) {
      inside = true;
      break;
    }
    ErrorSlot error;
    AtspiAccessible* parent = atspi_accessible_get_parent(current, error.out());
    g_object_unref(current);
    if (error.failed() && parent) {
      g_object_unref(parent);
      parent = nullptr;
    }
    current = parent;
  }
  if (current) g_object_unref(current);
  return inside;
}
}  // namespace

AxElement AtspiAccessibility::focusedIn(AtspiAccessible* window) {
  const AtspiObject& object = window->parent;
  if (focus_ && object.app && object.app->bus_name) {
    if (AtspiAccessible* last = focus_->last(object.app->bus_name)) {
      // The application may not have said that the focus left: the element must still hold it.
      StateSet states(last);
      if (!states.defunct() && states.has(ATSPI_STATE_FOCUSED) && isInside(last, window)) return wrap(last);
      g_object_unref(last);
    }
  }
  auto inTree = focusedInTree(window, *trees_);
  AxElement found = inTree ? *inTree : wrap(focusedInside(window));
  if (found && focus_) focus_->remember(accessibleOf(found));
  return found;
}

bool AtspiAccessibility::connect() {
  std::call_once(connected_, [this] {
    int status = atspi_init();
    connectedOk_ = status == 0 || status == 1;
    if (connectedOk_) {
      atspi_set_timeout(kCallTimeoutMs, kStartupTimeoutMs);
      focus_ = std::make_unique<FocusTracker>();
      trees_ = std::make_unique<ApplicationTrees>();
    }
  });
  // The focus and tree changes that the applications reported since the last call.
  if (connectedOk_) deliverQueuedEvents();
  return connectedOk_;
}

namespace {
// org.a11y.Status.IsEnabled on the session bus, or nothing when the bus does not answer.
std::optional<bool> statusEnabled() {
  ErrorSlot error;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
  if (!bus) return std::nullopt;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, error.out());
  g_object_unref(bus);
  if (!reply) return std::nullopt;
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  bool enabled = boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(boxed);
  if (boxed) g_variant_unref(boxed);
  g_variant_unref(reply);
  return enabled;
}
}  // namespace

bool AtspiAccessibility::isProcessTrusted() {
  auto enabled = statusEnabled();
  return enabled.value_or(false) && connect();
}

void AtspiAccessibility::promptForTrust() {
  ErrorSlot error;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
  if (!bus) return;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, error.out());
  if (reply) g_variant_unref(reply);
  g_object_unref(bus);
}

AxElement AtspiAccessibility::applicationElement(int32_t pid) {
  if (pid > 0 && connect()) {
    auto apps = applications();
    for (auto*& app : apps) {
      if (pidOf(app) == pid) {
        AtspiAccessible* found = app;
        app = nullptr;
        for (auto* other : apps) {
          if (other) g_object_unref(other);
        }
        return wrap(found);
      }
    }
    releaseAll(apps);
  }
  return std::make_shared<AtspiElement>(AtspiElement::Kind::detached);
}

AxElement AtspiAccessibility::systemWideElement() {
  return std::make_shared<AtspiElement>(AtspiElement::Kind::systemWide);
}

AxValue AtspiAccessibility::copyAttributeValue(const AxElement& element, std::string_view attribute) {
  return copyAttributeValues(element, {attribute}).front();
}

std::vector<AxValue> AtspiAccessibility::copyAttributeValues(const AxElement& element,
                                                             const std::vector<std::string_view>& attributes) {
  std::vector<AxValue> values(attributes.size());
  if (!connect()) return values;
  if (isSystemWide(element)) {
    for (size_t i = 0; i < attributes.size(); ++i) {
      if (attributes[i] != ax::kFocusedUIElement) continue;
      auto apps = applications();
      for (auto* app : apps) {
        if (AtspiAccessible* window = activeWindowOf(app)) {
          values[i] = focusedIn(window);
          g_object_unref(window);
          break;
        }
      }
      releaseAll(apps);
    }
    return values;
  }
  AtspiAccessible* a = accessibleOf(element);
  if (!a) return values;
  std::vector<bool> done(attributes.size(), false);
  const AtspiElement* atspi = atspiElement(element);
  readFromTree(*atspi, attributes, values, done, *trees_);
  readPlainAttributes(*atspi, attributes, values, done);
  std::optional<std::optional<AtspiRect>> extents;  // read once for both position and size
  auto rect = [&]() -> const std::optional<AtspiRect>& {
    if (!extents) extents = extentsOf(a);
    return *extents;
  };
  for (size_t i = 0; i < attributes.size(); ++i) {
    if (done[i]) continue;
    auto name = attributes[i];
    ErrorSlot error;
    if (name == ax::kRole) {
      values[i] = axRole(a);
    } else if (name == ax::kTitle) {
      gchar* s = atspi_accessible_get_name(a, error.out());
      values[i] = nonEmpty(s, error.failed());
    } else if (name == ax::kDescription) {
      gchar* s = atspi_accessible_get_description(a, error.out());
      values[i] = nonEmpty(s, error.failed());
    } else if (name == ax::kIdentifier) {
      gchar* s = atspi_accessible_get_accessible_id(a, error.out());
      values[i] = nonEmpty(s, error.failed());
    } else if (name == ax::kValue) {
      values[i] = axValue(a);
    } else if (name == ax::kEnabled) {
      StateSet states(a);
      if (!states.defunct()) values[i] = states.has(ATSPI_STATE_ENABLED);
    } else if (name == ax::kPosition) {
      if (const auto& r = rect()) values[i] = AxPoint{static_cast<double>(r->x), static_cast<double>(r->y)};
    } else if (name == ax::kSize) {
      if (const auto& r = rect()) values[i] = AxSize{static_cast<double>(r->width), static_cast<double>(r->height)};
    } else if (name == ax::kChildren) {
      if (atspi->prefetchedChildren) {
        values[i] = std::move(*atspi->prefetchedChildren);
        atspi->prefetchedChildren.reset();
      } else {
        values[i] = childrenOf(a);
      }
      inheritTree(*atspi, std::get<std::vector<AxElement>>(values[i]));
    } else if (name == ax::kWindows) {
      if (roleOf(a) == ATSPI_ROLE_APPLICATION) {
        std::vector<AxElement> windows;
        for (auto& child : childrenOf(a)) {
          if (isWindowRole(roleOf(accessibleOf(child)))) windows.push_back(std::move(child));
        }
        inheritTree(*atspi, windows);
        values[i] = std::move(windows);
      }
    } else if (name == ax::kParent) {
      values[i] = parentOf(a);
    } else if (name == ax::kFocusedWindow) {
      if (AtspiAccessible* window = activeWindowOf(a)) values[i] = wrap(window);
    } else if (name == ax::kFocused) {
      StateSet states(a);
      if (!states.defunct()) values[i] = states.has(ATSPI_STATE_FOCUSED);
    } else if (name == ax::kSelectedText) {
      if (implements<atspi_accessible_get_text_iface>(a)) {
        AtspiRange* range = atspi_text_get_selection(ATSPI_TEXT(a), 0, error.out());
        if (range && !error.failed()) {
          ErrorSlot textError;
          GString_ text{atspi_text_get_text(ATSPI_TEXT(a), range->start_offset, range->end_offset, textError.out())};
          if (!textError.failed() && text.s) values[i] = std::string(text.s);
        }
        g_free(range);
      }
    }
  }
  return values;
}

bool AtspiAccessibility::setAttributeValue(const AxElement& element, std::string_view attribute,
                                           const AxValue& value) {
  if (!connect()) return false;
  AtspiAccessible* a = accessibleOf(element);
  if (!a) return false;
  ErrorSlot error;
  if (attribute == ax::kValue) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      if (!implements<atspi_accessible_get_editable_text_iface>(a) || !StateSet(a).has(ATSPI_STATE_EDITABLE)) return false;
      gboolean ok = atspi_editable_text_set_text_contents(ATSPI_EDITABLE_TEXT(a), text->c_str(), error.out());
      // A field may take the call and keep its old text; only a value that now reads back was accepted.
      return ok && !error.failed() && textContents(a) == *text;
    }
    if (const auto* number = std::get_if<AxNumber>(&value)) {
      if (!implements<atspi_accessible_get_value_iface>(a)) return false;
      gboolean ok = atspi_value_set_current_value(ATSPI_VALUE(a), number->value, error.out());
      return ok && !error.failed();
    }
    return false;
  }
  if (attribute == ax::kSelectedText) {
    const auto* text = std::get_if<std::string>(&value);
    if (!text || !implements<atspi_accessible_get_editable_text_iface>(a) || !StateSet(a).has(ATSPI_STATE_EDITABLE)) return false;
    int position = atspi_text_get_caret_offset(ATSPI_TEXT(a), error.out());
    if (error.failed()) return false;
    AtspiRange* range = atspi_text_get_selection(ATSPI_TEXT(a), 0, error.out());
    if (range && !error.failed() && range->end_offset > range->start_offset) {
      atspi_editable_text_delete_text(ATSPI_EDITABLE_TEXT(a), range->start_offset, range->end_offset, error.out());
      position = range->start_offset;
    }
    g_free(range);
    if (error.failed()) return false;
    gboolean ok = atspi_editable_text_insert_text(ATSPI_EDITABLE_TEXT(a), position, text->c_str(),
                                                  static_cast<gint>(text->size()), error.out());
    return ok && !error.failed();
  }
  if (attribute == ax::kFocused) {
    // Focusing a GTK entry selects all of its text, so that the next keystroke would replace it:
    // the caret and the selection are put back as they were.
    std::optional<int> caret;
    AtspiRange* selection = nullptr;
    if (implements<atspi_accessible_get_text_iface>(a)) {
      ErrorSlot textError;
      int offset = atspi_text_get_caret_offset(ATSPI_TEXT(a), textError.out());
      if (!textError.failed() && offset >= 0) caret = offset;
      if (atspi_text_get_n_selections(ATSPI_TEXT(a), textError.out()) > 0 && !textError.failed()) {
        selection = atspi_text_get_selection(ATSPI_TEXT(a), 0, textError.out());
      }
    }
    gboolean ok = atspi_component_grab_focus(ATSPI_COMPONENT(a), error.out());
    if (ok && !error.failed() && caret) {
      ErrorSlot restoreError;
      if (selection && selection->end_offset > selection->start_offset) {
        atspi_text_set_selection(ATSPI_TEXT(a), 0, selection->start_offset, selection->end_offset, restoreError.out());
      } else {
        atspi_text_set_caret_offset(ATSPI_TEXT(a), *caret, restoreError.out());
      }
    }
    g_free(selection);
    return ok && !error.failed();
  }
  if (attribute == ax::kMain) {
    return performAction(element, ax::kRaise) == ax::kErrorSuccess;
  }
  if (attribute == ax::kFocusedWindow) {
    if (const auto* window = std::get_if<AxElement>(&value)) return performAction(*window, ax::kRaise) == 0;
  }
  return false;
}

std::optional<bool> AtspiAccessibility::isAttributeSettable(const AxElement& element, std::string_view attribute) {
  if (!connect()) return std::nullopt;
  AtspiAccessible* a = accessibleOf(element);
  if (!a) return std::nullopt;
  StateSet states(a);
  if (states.defunct()) return std::nullopt;
  if (attribute == ax::kValue) {
    AtspiRole role = roleOf(a);
    if (implements<atspi_accessible_get_editable_text_iface>(a) && states.has(ATSPI_STATE_EDITABLE)) return true;
    return implements<atspi_accessible_get_value_iface>(a) && !isCheckableRole(role);
  }
  if (attribute == ax::kSelectedText) return implements<atspi_accessible_get_editable_text_iface>(a) && states.has(ATSPI_STATE_EDITABLE);
  if (attribute == ax::kFocused) return states.has(ATSPI_STATE_FOCUSABLE);
  return false;
}

int AtspiAccessibility::performAction(const AxElement& element, std::string_view action) {
  if (!connect()) return ax::kErrorAPIDisabled;
  AtspiAccessible* a = accessibleOf(element);
  if (!a) return ax::kErrorInvalidElement;
  ErrorSlot error;
  if (action == ax::kPress) {
    if (!implements<atspi_accessible_get_action_iface>(a)) return ax::kErrorActionUnsupported;
    AtspiRole role = roleOf(a);
    int count = atspi_action_get_n_actions(ATSPI_ACTION(a), error.out());
    if (error.failed()) return ax::kErrorInvalidElement;
    for (const char* wanted : kPressActions) {
      // Activating a text field submits it, which is not a press; such fields are clicked instead.
      if (std::strcmp(wanted, "activate") == 0 && isTextRole(role)) continue;
      for (int i = 0; i < count; ++i) {
        GString_ name{atspi_action_get_action_name(ATSPI_ACTION(a), i, error.out())};
        if (error.failed() || !name.s || std::strcmp(name.s, wanted) != 0) continue;
        gboolean ok = atspi_action_do_action(ATSPI_ACTION(a), i, error.out());
        return ok && !error.failed() ? ax::kErrorSuccess : ax::kErrorCannotComplete;
      }
    }
    return ax::kErrorActionUnsupported;
  }
  if (action == ax::kScrollToVisible) {
    gboolean ok = atspi_component_scroll_to(ATSPI_COMPONENT(a), ATSPI_SCROLL_ANYWHERE, error.out());
    return ok && !error.failed() ? ax::kErrorSuccess : ax::kErrorCannotComplete;
  }
  if (action == ax::kRaise) {
    if (!isWindowRole(roleOf(a))) return ax::kErrorActionUnsupported;
    Display* display = x11_.display();
    if (!display) return ax::kErrorCannotComplete;
    return activateClient(display, x11_.root(), pidOf(a), nameOf(a)) ? ax::kErrorSuccess : ax::kErrorCannotComplete;
  }
  return ax::kErrorActionUnsupported;
}

AxElement AtspiAccessibility::elementAtPosition(const AxElement&, float x, float y) {
  if (!connect()) return nullptr;
  int px = static_cast<int>(x), py = static_cast<int>(y);
  Display* display = x11_.display();
  if (!display) return nullptr;
  auto client = topClientAt(display, x11_.root(), px, py);
  if (!client || client->pid <= 0) return nullptr;
  AxElement app = applicationElement(client->pid);
  AtspiAccessible* appAccessible = accessibleOf(app);
  if (!appAccessible) return nullptr;

  // The application's window under the point, preferring the one the window manager names.
  AxElement window;
  for (auto& candidate : childrenOf(appAccessible)) {
    auto r = extentsOf(accessibleOf(candidate));
    if (!r || !contains(*r, px, py) || !StateSet(accessibleOf(candidate)).has(ATSPI_STATE_SHOWING)) continue;
    bool named = nameOf(accessibleOf(candidate)) == client->title;
    if (!window || named) window = candidate;
    if (named) break;
  }
  if (!window) return nullptr;

  AxElement current = window;
  for (int depth = 0; depth < kMaxHitDepth; ++depth) {
    ErrorSlot error;
    AtspiAccessible* next = atspi_component_get_accessible_at_point(ATSPI_COMPONENT(accessibleOf(current)), px, py,
                                                                    ATSPI_COORD_TYPE_SCREEN, error.out());
    if (!next || error.failed()) {
      if (next) g_object_unref(next);
      break;
    }
    AxElement child = wrap(next);
    if (isEqual(child, current)) break;
    current = std::move(child);
  }
  return current;
}

void AtspiAccessibility::takeInReports() {
  if (connectedOk_) deliverQueuedEvents();
}

bool AtspiAccessibility::isEqual(const AxElement& a, const AxElement& b) {
  AtspiAccessible* x = accessibleOf(a);
  AtspiAccessible* y = accessibleOf(b);
  if (!x || !y) return false;
  if (x == y) return true;
  // libatspi keeps one object per remote path, but compare the identity itself to be sure.
  const AtspiObject& ox = x->parent;
  const AtspiObject& oy = y->parent;
  return ox.app && oy.app && ox.path && oy.path && std::strcmp(ox.path, oy.path) == 0 &&
         std::strcmp(ox.app->bus_name, oy.app->bus_name) == 0;
}

}  // namespace mirvane::linux_backend
