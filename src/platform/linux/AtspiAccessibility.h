#pragma once
// The accessibility interface on Linux, over AT-SPI 2.
#include "platform/Accessibility.h"

namespace mirvane::linux_backend {

class AtspiAccessibility final : public Accessibility {
 public:
  AtspiAccessibility() = default;
  AtspiAccessibility(const AtspiAccessibility&) = delete;
  AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

  bool isProcessTrusted() override;
  void promptForTrust() override;
  AxElement applicationElement(int32_t pid) override;
  AxElement systemWideElement() override;
  AxValue copyAttributeValue(const AxElement& element, std::string_view attribute) override;
  std::vector<AxValue> copyAttributeValues(const AxElement& element,
                                           const std::vector<std::string_view>& attributes) override;
  bool setAttributeValue(const AxElement& element, std::string_view attribute, const AxValue& value) override;
  std::optional<bool> isAttributeSettable(const AxElement& element, std::string_view attribute) override;
  int performAction(const AxElement& element, std::string_view action) override;
  AxElement elementAtPosition(const AxElement& element, float x, float y) override;
  bool isEqual(const AxElement& a, const AxElement& b) override;
};

}  // namespace mirvane::linux_backend
