#include <functional>

#include "platform/Accessibility.h"

namespace mirvane {

std::vector<std::vector<AxValue>> Accessibility::walkPrefix(const AxElement& root, int maxDepth, size_t limit,
                                                            const std::vector<std::string_view>& attributes) {
  std::vector<std::vector<AxValue>> visited;
  std::function<void(const AxElement&, int)> visit = [&](const AxElement& element, int depth) {
    visited.push_back(copyAttributeValues(element, attributes));
    // Children are read only where the walk will enter them.
    if (depth >= maxDepth || visited.size() >= limit) return;
    auto children = copyAttributeValue(element, ax::kChildren);
    auto* list = std::get_if<std::vector<AxElement>>(&children);
    for (size_t i = 0; list && i < list->size() && visited.size() < limit; ++i) visit((*list)[i], depth + 1);
  };
  if (limit > 0) visit(root, 0);
  return visited;
}

}  // namespace mirvane
