// Interim: the AT-SPI binding is not connected yet, so the desktop reports no accessibility
// trust and every element read is absent.
#include "platform/linux/AtspiAccessibility.h"

namespace mirvane::linux_backend {
namespace {
class DetachedElement final : public AxElementRef {};
}  // namespace

bool AtspiAccessibility::isProcessTrusted() { return false; }
void AtspiAccessibility::promptForTrust() {}
AxElement AtspiAccessibility::applicationElement(int32_t) { return std::make_shared<DetachedElement>(); }
AxElement AtspiAccessibility::systemWideElement() { return std::make_shared<DetachedElement>(); }
AxValue AtspiAccessibility::copyAttributeValue(const AxElement&, std::string_view) { return {}; }
std::vector<AxValue> AtspiAccessibility::copyAttributeValues(const AxElement&,
                                                             const std::vector<std::string_view>& attributes) {
  return std::vector<AxValue>(attributes.size());
}
bool AtspiAccessibility::setAttributeValue(const AxElement&, std::string_view, const AxValue&) { return false; }
std::optional<bool> AtspiAccessibility::isAttributeSettable(const AxElement&, std::string_view) { return std::nullopt; }
int AtspiAccessibility::performAction(const AxElement&, std::string_view) { return ax::kErrorAPIDisabled; }
AxElement AtspiAccessibility::elementAtPosition(const AxElement&, float, float) { return nullptr; }
bool AtspiAccessibility::isEqual(const AxElement& a, const AxElement& b) { return a && a == b; }

}  // namespace mirvane::linux_backend
