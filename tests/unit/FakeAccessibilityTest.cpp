// The fake accessibility tree behaves like the element calls the services rely on.
#include <gtest/gtest.h>

#include "platform/fake/FakeDesktop.h"

namespace mirvane::fake {
namespace {

TEST(FakeAccessibility, DerivesChildrenParentAndWindowsAndFailsOnStaleElements) {
  FakeDesktop desktop;
  auto& ax = desktop.accessibility;
  auto app = ax.addApplication(42, "Mail");
  auto window = ax.addChild(app, "AXWindow", "Inbox");
  auto menu = ax.addChild(app, "AXMenuBar");
  auto button = ax.addChild(window, "AXButton", "Send");

  auto windows = std::get<std::vector<AxElement>>(ax.copyAttributeValue(app, ax::kWindows));
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_TRUE(ax.isEqual(windows[0], window));
  EXPECT_EQ(std::get<std::vector<AxElement>>(ax.copyAttributeValue(app, ax::kChildren)).size(), 2u);
  EXPECT_TRUE(ax.isEqual(std::get<AxElement>(ax.copyAttributeValue(button, ax::kParent)), window));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(ax.copyAttributeValue(menu, ax::kTitle)));

  ax.remove(window);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(ax.copyAttributeValue(button, ax::kRole)));
  EXPECT_EQ(ax.performAction(button, ax::kPress), ax::kErrorInvalidElement);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(ax.copyAttributeValue(ax.applicationElement(7), ax::kRole)));
}

TEST(FakeAccessibility, WritesActionsHitsAndTrust) {
  FakeDesktop desktop;
  auto& ax = desktop.accessibility;
  auto app = ax.addApplication(1);
  auto window = ax.addChild(app, "AXWindow", "W");
  window->box(0, 0, 100, 100);
  auto field = ax.addChild(window, "AXTextField");
  field->box(10, 10, 50, 20);
  field->set("AXValue", std::string("ab"));
  field->caret = 1;
  field->settable = {"AXValue", "AXSelectedText"};

  EXPECT_EQ(ax.setAttributeValue(field, ax::kSelectedText, std::string("X")), ax::kErrorSuccess);
  EXPECT_EQ(FakeAccessibility::stringValue(field), "aXb");
  EXPECT_EQ(ax.isAttributeSettable(field, ax::kValue).valueOr(false), true);
  EXPECT_EQ(ax.isAttributeSettable(window, ax::kValue).valueOr(true), false);
  EXPECT_EQ(ax.setAttributeValue(window, ax::kValue, std::string("no")), ax::kErrorAttributeUnsupported);

  EXPECT_EQ(ax.performAction(field, ax::kPress), ax::kErrorActionUnsupported);
  field->pressable(ax::kErrorCannotComplete);
  EXPECT_EQ(ax::errorNumber(ax.performAction(field, ax::kPress)), -25204);
  EXPECT_EQ(ax.actions.size(), 2u);

  auto sys = ax.systemWideElement();
  EXPECT_TRUE(ax.isEqual(ax.elementAtPosition(sys, 20, 15), field));
  EXPECT_TRUE(ax.isEqual(ax.elementAtPosition(sys, 90, 90), window));
  EXPECT_EQ(ax.elementAtPosition(sys, 200, 200), nullptr);

  ax.focused = field;
  EXPECT_TRUE(ax.isEqual(std::get<AxElement>(ax.copyAttributeValue(sys, ax::kFocusedUIElement)), field));
  ax.trusted = false;
  EXPECT_TRUE(std::holds_alternative<std::monostate>(ax.copyAttributeValue(sys, ax::kFocusedUIElement)));
  ax.promptForTrust();
  EXPECT_EQ(ax.trustPrompts, 1);
}

}  // namespace
}  // namespace mirvane::fake
