#pragma once
// How a walk reads elements cheaply: roles, names and states from the application's kept tree,
// children checked with the element itself, and the reads of each element's children sent a
// window ahead of the walk in batches, so that the application answers while the walk goes on.
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiAppSpace.h"
#include "platform/linux/atspi/AtspiApplicationTree.h"
#include "platform/linux/atspi/AtspiElement.h"

namespace mirvane::linux_backend {

// An attribute as the item of the application's tree holds it: role, names, enabled and focused
// states, and the identifier once read. Nothing for other attributes, and for an element that is no more (defunct).
std::optional<AxValue> valueFromItem(const ApplicationTree::Item& item, std::string_view attribute);

// Serves what the application's tree holds (role, names, states, children, windows), marking the
// slots it filled in `done`.
void readFromTree(const AtspiElement& element, const std::vector<std::string_view>& attributes,
                  std::vector<AxValue>& values, std::vector<bool>& done, ApplicationTrees& trees);

// Reads the element's plain attributes (names, role, identifier, extents, the latter in root
// pixels through `spaces`) with all calls in flight at once; the slots of other attributes are
// left for the caller.
void readPlainAttributes(const AtspiElement& element, const std::vector<std::string_view>& attributes,
                         std::vector<AxValue>& values, std::vector<bool>& done, AppSpaces& spaces);

// Children listed by the element itself share its tree, so that none of them takes it again.
void inheritTree(const AtspiElement& parent, const std::vector<AxElement>& children);

}  // namespace mirvane::linux_backend
