#pragma once
// The first elements of a depth-first pre-order walk over an application's tree, as the
// application shows them now, in a few rounds of calls sent together instead of one call per
// element: each round confirms the children of every element the walk reaches (see
// ApplicationTree::ChildrenCheck) and reads the elements the tree has not read, until the walk's
// elements are all confirmed. A tree that nothing changed in needs one round; a partial tree (see
// ApplicationTree::rooted) two rounds for each level it has not read.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiApplicationTree.h"

namespace mirvane::linux_backend {

// The items of the first `limit` elements of the walk from `root` (depth 0), none deeper than
// `maxDepth`, in walk order; an element that is gone has no item (null). Nothing when an
// element's children live in another process (an embedded plug), which this tree cannot follow.
std::optional<std::vector<const ApplicationTree::Item*>> treePrefix(ApplicationTree& tree, const std::string& root,
                                                                   int maxDepth, size_t limit);

// The attributes of the walk's elements from `root` (see Accessibility::walkApplicationPrefix),
// served by the application's tree. Nothing when the tree cannot serve them: an attribute it does
// not hold, children in another process.
std::optional<std::vector<std::vector<AxValue>>> treePrefixValues(ApplicationTree& tree, const std::string& root,
                                                                  int maxDepth, size_t limit,
                                                                  const std::vector<std::string_view>& attributes);

}  // namespace mirvane::linux_backend
