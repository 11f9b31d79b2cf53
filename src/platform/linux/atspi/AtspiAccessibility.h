#pragma once
// The accessibility interface on Linux, over AT-SPI 2 (libatspi): roles mapped to AX role names,
// names, descriptions, identifiers, values, states and screen extents, actions, editable text,
// and hits at screen points resolved through the X stacking order. Values are read when asked,
// except along a walk: there the application's tree (where it lists it, kept current by the
// application's events) serves roles, names, states and children, and the reads sent ahead of the
// walk serve the rest. Trusted = the accessibility bus answers and accessibility is enabled on it.
// Its concerns live in files of their own: roles (AtspiRoles), elements and their plain reads
// (AtspiElement), walk reads (AtspiWalkReads), kept trees (AtspiApplicationTree), the focus
// (AtspiFocus), hits at points (AtspiHitTest), scrolling into view (AtspiScrollIntoView), and the
// snapshot's reads of applications libatspi has not met over plain D-Bus (AtspiBusDesktop).
#include <memory>
#include <mutex>

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiHitTest.h"
#include "platform/linux/atspi/AtspiScrollIntoView.h"
#include "platform/linux/x11/EwmhReader.h"
#include "platform/linux/x11/RootSpace.h"

namespace mirvane::linux_backend {

class ApplicationTrees;
class BusDesktop;
class FocusTracker;

class AtspiAccessibility final : public Accessibility {
 public:
  // Extents and points are converted between each application's space and root coordinates (see
  // AtspiAppSpace), and between root coordinates and global points with `rootSpace`.
  AtspiAccessibility(EwmhReader& ewmh, RootSpace& rootSpace);
  ~AtspiAccessibility() override;
  AtspiAccessibility(const AtspiAccessibility&) = delete;
  AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

  bool isProcessTrusted() override;
  void promptForTrust() override;
  AxElement applicationElement(int32_t pid) override;
  AxElement systemWideElement() override;
  AxValue copyAttributeValue(const AxElement& element, std::string_view attribute) override;
  std::vector<AxValue> copyAttributeValues(const AxElement& element,
                                           const std::vector<std::string_view>& attributes) override;
  AxResult setAttributeValue(const AxElement& element, std::string_view attribute, const AxValue& value) override;
  AxAnswer<bool> isAttributeSettable(const AxElement& element, std::string_view attribute) override;
  AxResult performAction(const AxElement& element, std::string_view action) override;
  AxElement elementAtPosition(const AxElement& element, float x, float y) override;
  std::optional<AxWheelScroll> wheelScrollTarget(const AxElement& element) override;
  bool isEqual(const AxElement& a, const AxElement& b) override;
  std::vector<std::vector<AxValue>> walkApplicationPrefix(int32_t pid, int maxDepth, size_t limit,
                                                          const std::vector<std::string_view>& attributes) override;
  std::optional<std::vector<AxValue>> focusedElementValues(const std::vector<std::string_view>& attributes) override;
  void takeInReports() override;
  bool takesReports() const override { return connectedOk_; }
  void beginRequest() override;
  bool answered(const AxElement& element) override;

  bool passwordFieldFocused() override;

 // The conversions between each application's own space and root pixels, for a desktop that
  // places the applications' windows itself (Wayland).
  AppSpaces& appSpaces() { return spaces_; }

 private:
  // The attributes with positions as AT-SPI reports them, in root coordinates.
  std::vector<AxValue> valuesInRootSpace(const AxElement& element, const std::vector<std::string_view>& attributes);
  // Connects libatspi on first use and takes in the applications' reports since the last call;
  // false when there is no accessibility bus.
  bool connect();
  // Connects without asking the applications for reports: for reads over plain D-Bus that keep
  // nothing between requests (see AtspiBusDesktop).
  bool connectWithoutReports();
  // Asks the applications for their reports, once, and takes in those that came.
  void listen();

  WindowHits hits_;
  AppSpaces spaces_;
  ScrollIntoView scroller_;
  RootSpace& rootSpace_;
  std::unique_ptr<FocusTracker> focus_;
  std::unique_ptr<ApplicationTrees> trees_;
  std::unique_ptr<BusDesktop> desktop_;
  std::once_flag connected_;
  bool connectedOk_ = false;
};

}  // namespace mirvane::linux_backend
