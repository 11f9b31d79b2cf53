#include "services/accessibility/AxElements.h"

#include <charconv>
#include <cmath>

#include "base/Text.h"

namespace mirvane {

Json ElementRecord::toJson() const {
  Json boxJson = box.toJson();
  return Json{{"name", name},
              {"controlType", role},
              {"role", role},
              {"automationId", identifier},
              {"identifier", identifier},
              {"className", ""},
              {"bboxScreen", boxJson},
              {"rect", boxJson},
              {"centerScreenX", box.centerX()},
              {"centerScreenY", box.centerY()}};
}

std::optional<std::string> AxElements::string(const AxElement& element, std::string_view attribute) {
  auto value = ax_.copyAttributeValue(element, attribute);
  if (auto* s = std::get_if<std::string>(&value)) return std::move(*s);
  return std::nullopt;
}

std::vector<AxElement> AxElements::elements(const AxElement& element, std::string_view attribute) {
  auto value = ax_.copyAttributeValue(element, attribute);
  if (auto* list = std::get_if<std::vector<AxElement>>(&value)) return std::move(*list);
  return {};
}

AxElement AxElements::element(const AxElement& element, std::string_view attribute) {
  auto value = ax_.copyAttributeValue(element, attribute);
  if (auto* e = std::get_if<AxElement>(&value)) return *e;
  return nullptr;
}

int64_t AxElements::roundPoint(double value) {
  // Beyond 2^62 a coordinate means nothing on a screen; such values, like NaN, count as 0.
  if (!std::isfinite(value) || std::fabs(value) > 4.6e18) return 0;
  return static_cast<int64_t>(std::round(value));
}

ElementRecord AxElements::info(const AxElement& element) {
  ElementRecord record;
  // One request for all six: a backend may answer them in a single round trip.
  std::vector<std::string_view> attributes{ax::kTitle, ax::kDescription, ax::kRole,
                                           ax::kIdentifier, ax::kPosition, ax::kSize};
  fill(record, attributes, ax_.copyAttributeValues(element, attributes));
  return record;
}

ElementRecord AxElements::label(const AxElement& element, bool withIdentifier) {
  ElementRecord record;
  std::vector<std::string_view> attributes{ax::kTitle, ax::kDescription, ax::kRole};
  if (withIdentifier) attributes.push_back(ax::kIdentifier);
  fill(record, attributes, ax_.copyAttributeValues(element, attributes));
  return record;
}

void AxElements::complete(const AxElement& element, ElementRecord& record, bool identified) {
  std::vector<std::string_view> attributes{ax::kPosition, ax::kSize};
  if (!identified) attributes.push_back(ax::kIdentifier);
  fill(record, attributes, ax_.copyAttributeValues(element, attributes));
}

void AxElements::fill(ElementRecord& record, const std::vector<std::string_view>& attributes,
                      const std::vector<AxValue>& values) {
  // The description only names the element when the title is absent.
  const std::string* description = nullptr;
  bool titled = false;
  for (size_t i = 0; i < attributes.size() && i < values.size(); ++i) {
    auto name = attributes[i];
    const AxValue& value = values[i];
    if (name == ax::kTitle) {
      if (auto* title = std::get_if<std::string>(&value)) {
        record.name = *title;
        titled = true;
      }
    } else if (name == ax::kDescription) {
      description = std::get_if<std::string>(&value);
    } else if (name == ax::kRole) {
      if (auto* role = std::get_if<std::string>(&value)) record.role = *role;
    } else if (name == ax::kIdentifier) {
      if (auto* identifier = std::get_if<std::string>(&value)) record.identifier = *identifier;
    } else if (name == ax::kPosition) {
      if (auto* position = std::get_if<AxPoint>(&value)) {
        record.box.left = roundPoint(position->x);
        record.box.top = roundPoint(position->y);
      }
    } else if (name == ax::kSize) {
      if (auto* size = std::get_if<AxSize>(&value)) {
        record.box.width = roundPoint(size->width);
        record.box.height = roundPoint(size->height);
      }
    }
  }
  if (!titled && description) record.name = *description;
}

std::string AxElements::numberText(const AxNumber& number) {
  if (number.integral && std::isfinite(number.value) && std::fabs(number.value) < 9.2e18) {
    return std::to_string(static_cast<long long>(number.value));
  }
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number.value);
  return ec == std::errc() ? std::string(buffer, end) : "";
}

std::optional<std::string> AxElements::valueStringOrNumber(const AxElement& element) {
  auto value = ax_.copyAttributeValue(element, ax::kValue);
  if (auto* s = std::get_if<std::string>(&value)) return std::move(*s);
  if (auto* n = std::get_if<AxNumber>(&value)) return numberText(*n);
  if (auto* b = std::get_if<bool>(&value)) return std::string(*b ? "1" : "0");
  return std::nullopt;
}

std::optional<std::string> AxElements::valueText(const AxElement& element) {
  auto value = ax_.copyAttributeValue(element, ax::kValue);
  if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&value)) return std::move(*s);
  if (auto* n = std::get_if<AxNumber>(&value)) return numberText(*n);
  if (auto* b = std::get_if<bool>(&value)) return std::string(*b ? "1" : "0");
  if (auto* list = std::get_if<AxTextList>(&value)) {
    std::string joined;
    for (size_t i = 0; i < list->items.size(); ++i) joined += (i ? " " : "") + list->items[i];
    return joined;
  }
  std::string description;
  if (auto* other = std::get_if<AxOther>(&value)) description = other->description;
  if (auto* p = std::get_if<AxPoint>(&value)) description = "x=" + std::to_string(p->x) + " y=" + std::to_string(p->y);
  if (auto* s = std::get_if<AxSize>(&value)) description = "w=" + std::to_string(s->width) + " h=" + std::to_string(s->height);
  if (description.empty()) return std::nullopt;
  return description;
}

void AxElements::walk(const AxElement& element, int depth, int maxDepth, const Visit& visit) {
  if (depth > maxDepth) return;
  if (!visit(element, depth)) return;
  for (const auto& child : elements(element, ax::kChildren)) walk(child, depth + 1, maxDepth, visit);
}

AxElement AxElements::windowMatching(int64_t pid, const std::string& title) {
  if (pid <= 0 || pid > INT32_MAX) return nullptr;
  std::string wanted = text::trim(title);
  auto windows = elements(ax_.applicationElement(static_cast<int32_t>(pid)), ax::kWindows);
  if (windows.empty()) return nullptr;
  if (!wanted.empty()) {
    for (const auto& window : windows) {
      std::string windowTitle = string(window, ax::kTitle).value_or("");
      if (windowTitle == wanted || text::containsCaseInsensitive(windowTitle, wanted)) return window;
    }
  }
  return windows.front();
}

}  // namespace mirvane
