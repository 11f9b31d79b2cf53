#include "platform/linux/atspi/AtspiElement.h"

#include <cstring>

#include "platform/linux/atspi/AtspiRoles.h"

// libatspi's parser of an object reference, (so), into its accessible object (a new reference, or
// null for the null object). Exported by the library, though its headers do not list it; it lets
// a whole list of children arrive in one call instead of one call per child.
extern "C" AtspiAccessible* _atspi_dbus_consume_accessible(DBusMessageIter* iter);

namespace mirvane::linux_backend {

using atspi_calls::CallBatch;
using atspi_calls::kAccessibleInterface;

AxElement wrap(AtspiAccessible* adopted) {
  if (!adopted) return nullptr;
  return std::make_shared<AtspiElement>(GObjectPtr<AtspiAccessible>(adopted));
}

const AtspiElement* atspiElement(const AxElement& element) {
  return dynamic_cast<const AtspiElement*>(element.get());
}

AtspiAccessible* accessibleOf(const AxElement& element) {
  const auto* e = atspiElement(element);
  return e ? e->get() : nullptr;
}

bool isSystemWide(const AxElement& element) {
  const auto* e = atspiElement(element);
  return e && e->kind == AtspiElement::Kind::systemWide;
}

bool sameAccessible(AtspiAccessible* a, AtspiAccessible* b) {
  if (!a || !b) return false;
  if (a == b) return true;
  // libatspi keeps one object per remote path, but compare the identity itself to be sure.
  const AtspiObject& x = a->parent;
  const AtspiObject& y = b->parent;
  return x.app && y.app && x.path && y.path && x.app->bus_name && y.app->bus_name &&
         std::strcmp(x.path, y.path) == 0 && std::strcmp(x.app->bus_name, y.app->bus_name) == 0;
}

AtspiRole roleOf(AtspiAccessible* a) {
  ErrorSlot error;
  AtspiRole role = atspi_accessible_get_role(a, error.out());
  return error.failed() ? ATSPI_ROLE_INVALID : role;
}

AxValue axRoleOf(AtspiAccessible* a, AtspiRole role) {
  auto name = axRoleName(role, role == ATSPI_ROLE_TEXT && StateSet(a).has(ATSPI_STATE_MULTI_LINE));
  return name ? AxValue{std::move(*name)} : AxValue{};
}

AxValue axRole(AtspiAccessible* a) { return axRoleOf(a, roleOf(a)); }

AxValue nonEmpty(GCharPtr owned, bool failed) {
  if (failed || !owned || !*owned) return {};
  return std::string(owned.get());
}

std::optional<AtspiRect> extentsInOwnSpace(AtspiAccessible* a) {
  ErrorSlot error;
  GMallocPtr<AtspiRect> rect(atspi_component_get_extents(ATSPI_COMPONENT(a), ATSPI_COORD_TYPE_SCREEN, error.out()));
  if (error.failed() || !rect) return std::nullopt;
  return *rect;
}

bool contains(const AtspiRect& r, int x, int y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

std::optional<std::string> textContents(AtspiAccessible* a) {
  ErrorSlot error;
  // Asked by its length: GTK 4 answers the whole text asked as (0, -1) with "".
  int length = atspi_text_get_character_count(ATSPI_TEXT(a), error.out());
  if (error.failed() || length < 0) return std::nullopt;
  if (length == 0) return std::string();
  GCharPtr text(atspi_text_get_text(ATSPI_TEXT(a), 0, length, error.out()));
  if (error.failed() || !text) return std::nullopt;
  return std::string(text.get());
}

namespace {
// Whether the element holds its value as editable text (its value is the text).
bool holdsEditableText(AtspiAccessible* a, AtspiRole role) {
  if (!implements<atspi_accessible_get_text_iface>(a)) return false;
  return isTextRole(role) || StateSet(a).has(ATSPI_STATE_EDITABLE);
}
}  // namespace

AxValue axValue(AtspiAccessible* a) {
  AtspiRole role = roleOf(a);
  return valueByRole(role, {
      .checked = [a]() -> std::optional<bool> {
        StateSet states(a);
        if (states.defunct()) return std::nullopt;
        return states.has(ATSPI_STATE_CHECKED);
      },
      .holdsEditableText = [a, role] { return holdsEditableText(a, role); },
      .text = [a] { return textContents(a); },
      .number = [a]() -> std::optional<double> {
        if (!implements<atspi_accessible_get_value_iface>(a)) return std::nullopt;
        ErrorSlot error;
        double value = atspi_value_get_current_value(ATSPI_VALUE(a), error.out());
        if (error.failed()) return std::nullopt;
        return value;
      },
  });
}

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

std::vector<AxElement> childrenOf(AtspiAccessible* a) {
  std::vector<AxElement> children;
  CallBatch batch(a);
  if (batch.usable()) {
    if (auto listed = childrenInReply(batch.reply(batch.call(kAccessibleInterface, "GetChildren")))) return *listed;
  }
  ErrorSlot error;
  int count = atspi_calls::unanswering::timed(a, [&] { return atspi_accessible_get_child_count(a, error.out()); });
  if (error.failed() || count <= 0) return children;
  children.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    GObjectPtr<AtspiAccessible> child(atspi_accessible_get_child_at_index(a, i, error.out()));
    if (child && !error.failed()) children.push_back(wrap(child.release()));
  }
  return children;
}

AxValue parentOf(AtspiAccessible* a) {
  ErrorSlot error;
  GObjectPtr<AtspiAccessible> parent(atspi_accessible_get_parent(a, error.out()));
  if (error.failed() || !parent) return {};
  // An application's parent is the desktop, which has no counterpart among AX elements.
  if (roleOf(parent.get()) == ATSPI_ROLE_DESKTOP_FRAME) return {};
  return wrap(parent.release());
}

GObjectPtr<AtspiAccessible> activeWindowOf(AtspiAccessible* app) {
  ErrorSlot error;
  // A count that timed out comes back as -1 without an error.
  int count = atspi_calls::unanswering::timed(app, [&] { return atspi_accessible_get_child_count(app, error.out()); });
  for (int i = 0; !error.failed() && i < count; ++i) {
    GObjectPtr<AtspiAccessible> window(atspi_accessible_get_child_at_index(app, i, error.out()));
    if (window && StateSet(window.get()).has(ATSPI_STATE_ACTIVE)) return window;
  }
  return nullptr;
}

std::vector<GObjectPtr<AtspiAccessible>> applications() {
  std::vector<GObjectPtr<AtspiAccessible>> apps;
  GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return apps;
  ErrorSlot error;
  int count = atspi_accessible_get_child_count(desktop.get(), error.out());
  for (int i = 0; !error.failed() && i < count; ++i) {
    GObjectPtr<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, error.out()));
    if (app) apps.push_back(std::move(app));
  }
  return apps;
}

int pidOf(AtspiAccessible* a) {
  ErrorSlot error;
  guint pid = atspi_accessible_get_process_id(a, error.out());
  return error.failed() ? 0 : static_cast<int>(pid);
}

std::string nameOf(AtspiAccessible* a) {
  ErrorSlot error;
  GCharPtr name(atspi_accessible_get_name(a, error.out()));
  return (error.failed() || !name) ? "" : name.get();
}

}  // namespace mirvane::linux_backend
