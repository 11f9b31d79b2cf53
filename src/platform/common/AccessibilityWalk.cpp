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

std::vector<std::vector<AxValue>> Accessibility::walkApplicationPrefix(int32_t pid, int maxDepth, size_t limit,
                                                                       const std::vector<std::string_view>& attributes) {
  return walkPrefix(applicationElement(pid), maxDepth, limit, attributes);
}

std::optional<std::vector<AxValue>> Accessibility::focusedElementValues(const std::vector<std::string_view>& attributes) {
  auto focused = copyAttributeValue(systemWideElement(), ax::kFocusedUIElement);
  const auto* element = std::get_if<AxElement>(&focused);
  if (!element || !*element) return std::nullopt;
  return copyAttributeValues(*element, attributes);
}

}  // namespace mirvane
