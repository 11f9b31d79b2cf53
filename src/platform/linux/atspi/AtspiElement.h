#pragma once
// One accessible of another process as the facility hands it out, and the plain reads of it that
// go straight through libatspi (one call per value), outside the batched reads of a walk.
#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiApplicationTree.h"
#include "platform/linux/atspi/AtspiCalls.h"
#include "platform/linux/atspi/AtspiHandles.h"

namespace mirvane::linux_backend {

class ReadAhead;

// An accessible, one reference owned. Detached elements (a process without an accessible
// application) and the system-wide element hold none.
class AtspiElement final : public AxElementRef {
 public:
  enum class Kind { accessible, systemWide, detached };
  explicit AtspiElement(GObjectPtr<AtspiAccessible> adopted)
      : accessible(std::move(adopted)), kind(Kind::accessible) {}
  explicit AtspiElement(Kind k) : kind(k) {}

  AtspiAccessible* get() const { return accessible.get(); }
  // The element's object path on its application's bus; null for one without an accessible.
  const char* path() const { return accessible ? accessible->parent.path : nullptr; }

  GObjectPtr<AtspiAccessible> accessible;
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
  mutable std::shared_ptr<atspi_calls::CallBatch> ahead;
  mutable std::unordered_map<std::string_view, size_t> aheadCalls;
  // Whether the call sent ahead under kChildren counts the children instead of listing them.
  mutable bool aheadCountsChildren = false;
  // Drops the reads sent ahead: what they answered (the element's place among them) may no
  // longer hold once an action was performed on it.
  void forgetReadsAhead() const {
    ahead.reset();
    aheadCalls.clear();
  }
  // The siblings this element was listed with, whose reads are sent a window ahead of the walk.
  mutable std::shared_ptr<ReadAhead> siblings;
  mutable size_t siblingIndex = 0;

  const ApplicationTree::Item* item() const { return tree && path() ? tree->find(path()) : nullptr; }
};

// Wraps a new reference (adopted); null stays null.
AxElement wrap(AtspiAccessible* adopted);
AtspiAccessible* accessibleOf(const AxElement& element);
const AtspiElement* atspiElement(const AxElement& element);
bool isSystemWide(const AxElement& element);
// The same remote object (bus name and path), whether or not libatspi shares one proxy for it.
bool sameAccessible(AtspiAccessible* a, AtspiAccessible* b);

class StateSet {
 public:
  explicit StateSet(AtspiAccessible* a)
      : set_(a ? atspi_calls::unanswering::timed(a, [a] { return atspi_accessible_get_state_set(a); }) : nullptr) {}
  bool has(AtspiStateType state) const { return set_ && atspi_state_set_contains(set_.get(), state); }
  bool defunct() const { return !set_ || has(ATSPI_STATE_DEFUNCT); }
  // GTK 4 marks a control that takes input SENSITIVE and never ENABLED; GTK 3 and Qt set both.
  bool enabled() const { return has(ATSPI_STATE_ENABLED) || has(ATSPI_STATE_SENSITIVE); }

 private:
  GObjectPtr<AtspiStateSet> set_;
};

// Whether the element offers an interface; libatspi answers from the interface list it keeps.
template <auto Getter>
bool implements(AtspiAccessible* a) {
  return GObjectPtr<void>(atspi_calls::unanswering::timed(a, [a] { return Getter(a); })) != nullptr;
}

AtspiRole roleOf(AtspiAccessible* a);
// The AX role name of an element whose AT-SPI role is `role` (read already); absent when invalid.
AxValue axRoleOf(AtspiAccessible* a, AtspiRole role);
AxValue axRole(AtspiAccessible* a);
// A string attribute that is absent when empty, as an untitled element has no title.
AxValue nonEmpty(GCharPtr owned, bool failed);
// Extents as the application reports them, in its own space (see AtspiAppSpace for root pixels).
std::optional<AtspiRect> extentsInOwnSpace(AtspiAccessible* a);
bool contains(const AtspiRect& r, int x, int y);
std::optional<std::string> textContents(AtspiAccessible* a);
AxValue axValue(AtspiAccessible* a);
// The children in a GetChildren reply, or nothing when the reply is not such a list.
std::optional<std::vector<AxElement>> childrenInReply(DBusMessage* reply);
std::vector<AxElement> childrenOf(AtspiAccessible* a);
AxValue parentOf(AtspiAccessible* a);
// The first window of `app` that is active (has the keyboard focus), or null.
GObjectPtr<AtspiAccessible> activeWindowOf(AtspiAccessible* app);
// The applications on the accessibility bus.
std::vector<GObjectPtr<AtspiAccessible>> applications();
int pidOf(AtspiAccessible* a);
std::string nameOf(AtspiAccessible* a);

}  // namespace mirvane::linux_backend
