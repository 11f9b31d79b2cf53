#pragma once
// Accessibility on a wlroots compositor: AT-SPI as on X, with the one difference that Wayland
// clients do not know where their windows are, so they report element extents relative to their
// window. Positions are moved by the window's place (its surface's corner in global points, from
// the window list), and hits at a point are found in the window the compositor shows there.
#include <optional>
#include <string>

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/wayland/WaylandWindowList.h"

namespace mirvane::linux_backend {

class WaylandAccessibility final : public Accessibility {
 public:
  WaylandAccessibility(AtspiAccessibility& atspi, WaylandWindowList& windows) : atspi_(atspi), windows_(windows) {}

  bool isProcessTrusted() override { return atspi_.isProcessTrusted(); }
  void promptForTrust() override { atspi_.promptForTrust(); }
  AxElement applicationElement(int32_t pid) override { return atspi_.applicationElement(pid); }
  AxElement systemWideElement() override { return atspi_.systemWideElement(); }
  AxValue copyAttributeValue(const AxElement& element, std::string_view attribute) override {
    return copyAttributeValues(element, {attribute}).front();
  }
  std::vector<AxValue> copyAttributeValues(const AxElement& element, const std::vector<std::string_view>& attributes) override;
  AxResult setAttributeValue(const AxElement& element, std::string_view attribute, const AxValue& value) override {
    return atspi_.setAttributeValue(element, attribute, value);
  }
  AxAnswer<bool> isAttributeSettable(const AxElement& element, std::string_view attribute) override {
    return atspi_.isAttributeSettable(element, attribute);
  }
  AxResult performAction(const AxElement& element, std::string_view action) override;
  AxElement elementAtPosition(const AxElement& element, float x, float y) override;
  std::optional<AxWheelScroll> wheelScrollTarget(const AxElement& element) override;
  bool isEqual(const AxElement& a, const AxElement& b) override { return atspi_.isEqual(a, b); }
  std::vector<std::vector<AxValue>> walkApplicationPrefix(int32_t pid, int maxDepth, size_t limit,
                                                          const std::vector<std::string_view>& attributes) override;
  std::optional<std::vector<AxValue>> focusedElementValues(const std::vector<std::string_view>& attributes) override;
  bool passwordFieldFocused() override { return atspi_.passwordFieldFocused(); }
  void takeInReports() override { atspi_.takeInReports(); }
  bool takesReports() const override { return atspi_.takesReports(); }
  void beginRequest() override { atspi_.beginRequest(); }
  bool answered(const AxElement& element) override { return atspi_.answered(element); }

 private:
  // The corner of the window that `pid` shows titled `title` (or its only or focused one), global points.
  static std::optional<Point> windowCorner(const std::vector<ListedWindow>& windows, int32_t pid,
                                           const std::string& title);
  // The corner of the window the element lives in.
  std::optional<Point> cornerOf(const AxElement& element);
  static void moveBy(std::vector<AxValue>& values, const std::vector<std::string_view>& attributes, Point corner);

  AtspiAccessibility& atspi_;
  WaylandWindowList& windows_;
};

}  // namespace mirvane::linux_backend
