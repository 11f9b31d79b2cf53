#include "platform/linux/atspi/AtspiAccessibility.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <optional>

#include "platform/linux/atspi/AtspiApplicationTree.h"
#include "platform/linux/atspi/AtspiBusDesktop.h"
#include "platform/linux/atspi/AtspiCalls.h"
#include "platform/linux/atspi/AtspiElement.h"
#include "platform/linux/atspi/AtspiFocus.h"
#include "platform/linux/atspi/AtspiHandles.h"
#include "platform/linux/atspi/AtspiPress.h"
#include "platform/linux/atspi/AtspiRoles.h"
#include "platform/linux/atspi/AtspiScrollIntoView.h"
#include "platform/linux/atspi/AtspiTreePrefix.h"
#include "platform/linux/atspi/AtspiWalkReads.h"
#include "platform/AccessibilitySubroles.h"
#include "platform/PlatformFault.h"

// libatspi's own connection to the accessibility bus.
extern "C" DBusConnection* _atspi_bus(void);

namespace mirvane::linux_backend {
namespace {

using atspi_calls::kCallTimeoutMs;
using atspi_calls::unanswering::Asking;

constexpr int kStartupTimeoutMs = 3000;

}  // namespace

AtspiAccessibility::AtspiAccessibility(EwmhReader& ewmh, RootSpace& rootSpace)
    : hits_(ewmh), spaces_(ewmh), scroller_(hits_, spaces_), rootSpace_(rootSpace) {}
AtspiAccessibility::~AtspiAccessibility() = default;

namespace {
// A session bus the helper may talk to: named by the environment, or the user's bus in the
// runtime folder. Without one, the D-Bus libraries would "autolaunch" a bus daemon of their own
// that outlives the helper; accessibility then simply reads as not granted.
bool sessionBusKnown() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat bus {};
  return runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode);
}
}  // namespace

bool AtspiAccessibility::connect() {
  if (!connectWithoutReports()) return false;
  listen();
  return true;
}

void AtspiAccessibility::listen() {
  trees_->listen();
  focus_->listen();
  deliverQueuedEvents();
}

bool AtspiAccessibility::connectWithoutReports() {
  std::call_once(connected_, [this] {
    if (!sessionBusKnown()) return;
    int status = atspi_init();
    connectedOk_ = status == 0 || status == 1;
    if (connectedOk_) {
      atspi_set_timeout(kCallTimeoutMs, kStartupTimeoutMs);
      focus_ = std::make_unique<FocusTracker>();
      trees_ = std::make_unique<ApplicationTrees>();
      desktop_ = std::make_unique<BusDesktop>();
    }
  });
  // libatspi cannot connect again within a process once its bus has gone (a restarted bus daemon):
  // every read would come back blank, so the request is told instead.
  if (connectedOk_ && !dbus_connection_get_is_connected(_atspi_bus()))
    throw PlatformFault(PlatformFault::Kind::accessibilityBusRestarted);
  return connectedOk_;
}

namespace {
// org.a11y.Status.IsEnabled on the session bus, or nothing when the bus does not answer.
std::optional<bool> statusEnabled() {
  if (!sessionBusKnown()) return std::nullopt;
  ErrorSlot error;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return std::nullopt;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, error.out()));
  if (!reply) return std::nullopt;
  GVariant* boxed = nullptr;
  g_variant_get(reply.get(), "(v)", &boxed);
  GVariantPtr held(boxed);
  return boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(boxed);
}
}  // namespace

bool AtspiAccessibility::isProcessTrusted() {
  auto enabled = statusEnabled();
  // Switched off is the user's setting to change (permissions.request turns it on); a bus that
  // does not answer is a fault of the session.
  if (!enabled) throw PlatformFault(PlatformFault::Kind::accessibilityUnreachable);
  if (!*enabled) return false;
  if (!connectWithoutReports()) throw PlatformFault(PlatformFault::Kind::accessibilityUnreachable);
  return true;
}

void AtspiAccessibility::promptForTrust() {
  if (!sessionBusKnown()) return;
  ErrorSlot error;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, error.out()));
}

AxElement AtspiAccessibility::applicationElement(int32_t pid) {
  if (pid > 0 && connect()) {
    for (auto& app : applications()) {
      if (pidOf(app.get()) == pid) return wrap(app.release());
    }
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
  std::vector<AxValue> values = valuesInRootSpace(element, attributes);
  // AT-SPI's screen extents are root coordinates.
  std::optional<RootOrigin> origin;
  for (size_t i = 0; i < attributes.size(); ++i) {
    auto* position = attributes[i] == ax::kPosition ? std::get_if<AxPoint>(&values[i]) : nullptr;
    if (!position) continue;
    if (!origin) origin = rootSpace_.origin();
    Point global = origin->toGlobal(Point{position->x, position->y});
    *position = AxPoint{global.x, global.y};
  }
  return values;
}

std::vector<AxValue> AtspiAccessibility::valuesInRootSpace(const AxElement& element,
                                                           const std::vector<std::string_view>& attributes) {
  std::vector<AxValue> values(attributes.size());
  if (!connect()) return values;
  if (isSystemWide(element)) {
    for (size_t i = 0; i < attributes.size(); ++i) {
      if (attributes[i] != ax::kFocusedUIElement) continue;
      for (auto& app : applications()) {
        Asking asking(app.get());
        if (auto window = activeWindowOf(app.get())) {
          values[i] = focus_->focusedIn(window.get(), *trees_);
          break;
        }
      }
    }
    return values;
  }
  AtspiAccessible* a = accessibleOf(element);
  if (!a) return values;
  Asking asking(a);
  std::vector<bool> done(attributes.size(), false);
  const AtspiElement* atspi = atspiElement(element);
  readFromTree(*atspi, attributes, values, done, *trees_);
  readPlainAttributes(*atspi, attributes, values, done, spaces_);
  std::optional<std::optional<AtspiRect>> extents;  // read once for both position and size
  auto rect = [&]() -> const std::optional<AtspiRect>& {
    if (!extents) extents = spaces_.extents(a);
    return *extents;
  };
  for (size_t i = 0; i < attributes.size(); ++i) {
    if (done[i]) continue;
    auto name = attributes[i];
    ErrorSlot error;
    if (name == ax::kRole) {
      values[i] = axRole(a);
    } else if (name == ax::kTitle) {
      GCharPtr s(atspi_accessible_get_name(a, error.out()));
      values[i] = nonEmpty(std::move(s), error.failed());
    } else if (name == ax::kDescription) {
      GCharPtr s(atspi_accessible_get_description(a, error.out()));
      values[i] = nonEmpty(std::move(s), error.failed());
    } else if (name == ax::kIdentifier) {
      GCharPtr s(atspi_accessible_get_accessible_id(a, error.out()));
      values[i] = nonEmpty(std::move(s), error.failed());
    } else if (name == ax::kValue) {
      values[i] = axValue(a);
    } else if (name == ax::kSubrole) {
      if (roleOf(a) == ATSPI_ROLE_PASSWORD_TEXT) values[i] = std::string(ax::kSecureTextFieldSubrole);
    } else if (name == ax::kEnabled) {
      StateSet states(a);
      if (!states.defunct()) values[i] = states.enabled();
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
      if (auto window = activeWindowOf(a)) values[i] = wrap(window.release());
    } else if (name == ax::kFocused) {
      StateSet states(a);
      if (!states.defunct()) values[i] = states.has(ATSPI_STATE_FOCUSED);
    } else if (name == ax::kSelectedText) {
      if (implements<atspi_accessible_get_text_iface>(a)) {
        GMallocPtr<AtspiRange> range(atspi_text_get_selection(ATSPI_TEXT(a), 0, error.out()));
        if (range && !error.failed()) {
          ErrorSlot textError;
          GCharPtr text(atspi_text_get_text(ATSPI_TEXT(a), range->start_offset, range->end_offset, textError.out()));
          if (!textError.failed() && text) values[i] = std::string(text.get());
        }
      }
    }
  }
  return values;
}

AxResult AtspiAccessibility::setAttributeValue(const AxElement& element, std::string_view attribute,
                                               const AxValue& value) {
  if (!connect()) return ax::kErrorAPIDisabled;
  AtspiAccessible* a = accessibleOf(element);
  if (!a) return ax::kErrorInvalidElement;
  Asking asking(a);
  ErrorSlot error;
  if (attribute == ax::kValue) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      if (!implements<atspi_accessible_get_editable_text_iface>(a) || !StateSet(a).has(ATSPI_STATE_EDITABLE))
        return ax::kErrorAttributeUnsupported;
      auto before = textContents(a);
      gboolean ok = atspi_editable_text_set_text_contents(ATSPI_EDITABLE_TEXT(a), text->c_str(), error.out());
      if (!ok || error.failed()) return ax::kErrorCannotComplete;
      // A password field does not show its text (it reads back as bullets, or nothing): the
      // toolkit's word is all there is.
      if (roleOf(a) == ATSPI_ROLE_PASSWORD_TEXT) return ax::kErrorSuccess;
      // A field may take the call and keep its old text (one that refuses programmatic writes):
      // nothing was written. One that filters or truncates changes without holding the text:
      // something was, and writing again by another way would double it.
      auto after = textContents(a);
      return after && (*after == *text || after != before) ? ax::kErrorSuccess : ax::kErrorCannotComplete;
    }
    if (const auto* number = std::get_if<AxNumber>(&value)) {
      if (!implements<atspi_accessible_get_value_iface>(a)) return ax::kErrorAttributeUnsupported;
      gboolean ok = atspi_value_set_current_value(ATSPI_VALUE(a), number->value, error.out());
      return ok && !error.failed() ? ax::kErrorSuccess : ax::kErrorCannotComplete;
    }
    return ax::kErrorIllegalArgument;
  }
  if (attribute == ax::kSelectedText) {
    const auto* text = std::get_if<std::string>(&value);
    if (!text) return ax::kErrorIllegalArgument;
    if (!implements<atspi_accessible_get_editable_text_iface>(a) || !StateSet(a).has(ATSPI_STATE_EDITABLE))
      return ax::kErrorAttributeUnsupported;
    int position = atspi_text_get_caret_offset(ATSPI_TEXT(a), error.out());
    if (error.failed()) return ax::kErrorCannotComplete;
    GMallocPtr<AtspiRange> range(atspi_text_get_selection(ATSPI_TEXT(a), 0, error.out()));
    if (range && !error.failed() && range->end_offset > range->start_offset) {
      atspi_editable_text_delete_text(ATSPI_EDITABLE_TEXT(a), range->start_offset, range->end_offset, error.out());
      position = range->start_offset;
    }
    if (error.failed()) return ax::kErrorCannotComplete;
    gboolean ok = atspi_editable_text_insert_text(ATSPI_EDITABLE_TEXT(a), position, text->c_str(),
                                                  static_cast<gint>(text->size()), error.out());
    return ok && !error.failed() ? ax::kErrorSuccess : ax::kErrorCannotComplete;
  }
  if (attribute == ax::kFocused) {
    // Focusing a GTK entry selects all of its text, so that the next keystroke would replace it:
    // the caret and the selection are put back as they were.
    std::optional<int> caret;
    GMallocPtr<AtspiRange> selection;
    if (implements<atspi_accessible_get_text_iface>(a)) {
      ErrorSlot textError;
      int offset = atspi_text_get_caret_offset(ATSPI_TEXT(a), textError.out());
      if (!textError.failed() && offset >= 0) caret = offset;
      if (atspi_text_get_n_selections(ATSPI_TEXT(a), textError.out()) > 0 && !textError.failed()) {
        selection.reset(atspi_text_get_selection(ATSPI_TEXT(a), 0, textError.out()));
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
    return ok && !error.failed() ? ax::kErrorSuccess : ax::kErrorCannotComplete;
  }
  if (attribute == ax::kMain) return performAction(element, ax::kRaise);
  if (attribute == ax::kFocusedWindow) {
    if (const auto* window = std::get_if<AxElement>(&value)) return performAction(*window, ax::kRaise);
    return ax::kErrorIllegalArgument;
  }
  return ax::kErrorAttributeUnsupported;
}

AxAnswer<bool> AtspiAccessibility::isAttributeSettable(const AxElement& element, std::string_view attribute) {
  if (!connect()) return ax::kErrorAPIDisabled;
  AtspiAccessible* a = accessibleOf(element);
  if (!a) return ax::kErrorInvalidElement;
  Asking asking(a);
  StateSet states(a);
  if (states.defunct()) return ax::kErrorInvalidElement;
  if (attribute == ax::kValue) {
    AtspiRole role = roleOf(a);
    if (implements<atspi_accessible_get_editable_text_iface>(a) && states.has(ATSPI_STATE_EDITABLE)) return true;
    return implements<atspi_accessible_get_value_iface>(a) && !isCheckableRole(role);
  }
  if (attribute == ax::kSelectedText) return implements<atspi_accessible_get_editable_text_iface>(a) && states.has(ATSPI_STATE_EDITABLE);
  if (attribute == ax::kFocused) return states.has(ATSPI_STATE_FOCUSABLE);
  return false;
}

AxResult AtspiAccessibility::performAction(const AxElement& element, std::string_view action) {
  if (!connect()) return ax::kErrorAPIDisabled;
  AtspiAccessible* a = accessibleOf(element);
  if (!a) return ax::kErrorInvalidElement;
  Asking asking(a);
  // Scrolling moves the element, a press may rename it: later reads ask the application again.
  if (const auto* e = dynamic_cast<const AtspiElement*>(element.get())) e->forgetReadsAhead();
  if (action == ax::kPress) {
    int pid = pidOf(a);
    return pressElement(a, [this, pid] { return hits_.popupsOf(pid); });
  }
  if (action == ax::kScrollToVisible) return scroller_.bring(a);
  if (action == ax::kRaise) {
    if (!isWindowRole(roleOf(a))) return ax::kErrorActionUnsupported;
    return hits_.activate(pidOf(a), nameOf(a)) ? ax::kErrorSuccess : ax::kErrorCannotComplete;
  }
  return ax::kErrorActionUnsupported;
}

AxElement AtspiAccessibility::elementAtPosition(const AxElement&, float x, float y) {
  if (!connect()) return nullptr;
  Point root = rootSpace_.origin().toRoot(Point{x, y});
  int px = static_cast<int>(root.x), py = static_cast<int>(root.y);
  auto window = hits_.windowAt(px, py);
  if (!window) return nullptr;
  // A window covers the point with its whole frame, whoever owns it: a program that is not on
  // the accessibility bus, or a title bar, answers an element that belongs to no application.
  auto covering = std::make_shared<AtspiElement>(AtspiElement::Kind::detached);
  if (!window->pid || *window->pid == 0) return covering;
  AxElement app = applicationElement(static_cast<int32_t>(*window->pid));
  AtspiAccessible* appAccessible = accessibleOf(app);
  if (!appAccessible) return covering;
  Asking asking(appAccessible);
  AxElement hit = deepestElementAt(spaces_, appAccessible, window->title.value_or(""), px, py, !window->managed);
  return hit ? hit : covering;
}

std::optional<AxWheelScroll> AtspiAccessibility::wheelScrollTarget(const AxElement& element) {
  if (!connect()) return std::nullopt;
  AtspiAccessible* a = accessibleOf(element);
  if (!a) return std::nullopt;
  Asking asking(a);
  auto target = scroller_.wheelTarget(a);
  if (!target) return std::nullopt;
  Point at = rootSpace_.origin().toGlobal(Point{static_cast<double>(target->x), static_cast<double>(target->y)});
  return AxWheelScroll{AxPoint{at.x, at.y}, static_cast<double>(target->distance)};
}

bool AtspiAccessibility::passwordFieldFocused() {
  AxValue focused = copyAttributeValue(systemWideElement(), ax::kFocusedUIElement);
  const auto* element = std::get_if<AxElement>(&focused);
  return element && *element && roleOf(accessibleOf(*element)) == ATSPI_ROLE_PASSWORD_TEXT;
}

void AtspiAccessibility::beginRequest() {
  atspi_calls::unanswering::forgetAll();
  spaces_.beginRequest();
  if (trees_) trees_->beginRequest();
  if (desktop_) desktop_->beginRequest();
}

bool AtspiAccessibility::answered(const AxElement& element) {
  AtspiAccessible* a = accessibleOf(element);
  const AtspiApplication* app = a ? a->parent.app : nullptr;
  return !app || !app->bus_name || !atspi_calls::unanswering::contains(app->bus_name);
}

void AtspiAccessibility::takeInReports() {
  if (!connectedOk_) return;
  // Reports are asked for here at the latest, where nothing waits for the applications' answer.
  listen();
  trees_->fillInBackground();
}

// The application is found and its first elements read over plain D-Bus, from the kept tree or a
// partial one, so that libatspi does not meet an application for a short walk (see
// AtspiBusDesktop).
std::vector<std::vector<AxValue>> AtspiAccessibility::walkApplicationPrefix(
    int32_t pid, int maxDepth, size_t limit, const std::vector<std::string_view>& attributes) {
  if (pid > 0 && connectWithoutReports()) {
    std::string app = desktop_->applicationOf(pid);
    // A process without an accessible application: its element reads nothing.
    if (app.empty()) {
      return walkPrefix(std::make_shared<AtspiElement>(AtspiElement::Kind::detached), maxDepth, limit, attributes);
    }
    auto tree = desktop_->readsPlainly(app) ? trees_->forShortWalk(app) : nullptr;
    if (tree) {
      auto values = treePrefixValues(*tree, atspi_calls::kApplicationRootPath, maxDepth, limit, attributes);
      if (values) return std::move(*values);
    }
  }
  return Accessibility::walkApplicationPrefix(pid, maxDepth, limit, attributes);
}

std::optional<std::vector<AxValue>> AtspiAccessibility::focusedElementValues(
    const std::vector<std::string_view>& attributes) {
  if (!BusDesktop::reads(attributes)) return Accessibility::focusedElementValues(attributes);
  if (!connectWithoutReports()) return std::nullopt;
  std::optional<BusObject> window, focused;
  // Applications not read plainly, or that cannot be asked for their focused element, are left
  // to libatspi, which learns the focus from their reports.
  if (!desktop_->activeWindow(window)) return Accessibility::focusedElementValues(attributes);
  if (!window) return std::nullopt;
  if (!desktop_->focusedIn(*window, *trees_, focused)) return Accessibility::focusedElementValues(attributes);
  if (!focused) return std::nullopt;
  return BusDesktop::read(*focused, attributes);
}

bool AtspiAccessibility::isEqual(const AxElement& a, const AxElement& b) {
  AtspiAccessible* x = accessibleOf(a);
  AtspiAccessible* y = accessibleOf(b);
  return sameAccessible(x, y) || sameManagedCell(x, y);
}

}  // namespace mirvane::linux_backend
