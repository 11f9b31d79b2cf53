#include "platform/linux/atspi/AtspiRoles.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace mirvane::linux_backend {
namespace {

// libatspi's name of `role`, for test traces (the library hands out a copy to free).
std::string roleName(AtspiRole role) {
  std::unique_ptr<gchar, decltype(&g_free)> name(atspi_role_get_name(role), &g_free);
  return name ? name.get() : "(none)";
}

TEST(AtspiRolesTest, RolesReadAsTheirAxNames) {
  struct Case {
    AtspiRole role;
    bool multiLine;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {ATSPI_ROLE_PUSH_BUTTON, false, "AXButton"},
      {ATSPI_ROLE_TOGGLE_BUTTON, false, "AXCheckBox"},
      {ATSPI_ROLE_PAGE_TAB, false, "AXRadioButton"},
      {ATSPI_ROLE_TEXT, false, "AXTextField"},
      {ATSPI_ROLE_TEXT, true, "AXTextArea"},
      {ATSPI_ROLE_ENTRY, true, "AXTextField"},  // only a text element becomes an area
      {ATSPI_ROLE_PASSWORD_TEXT, false, "AXTextField"},
      {ATSPI_ROLE_FRAME, false, "AXWindow"},
      {ATSPI_ROLE_ALERT, false, "AXDialog"},
      {ATSPI_ROLE_LIST_ITEM, false, "AXCell"},
      {ATSPI_ROLE_TREE_ITEM, false, "AXRow"},
      {ATSPI_ROLE_REDUNDANT_OBJECT, false, "AXUnknown"},
      {ATSPI_ROLE_INVALID, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(roleName(c.role));
    EXPECT_EQ(axRoleName(c.role, c.multiLine), c.expected);
  }
}

// The services find an element's window by the names AXWindow and AXDialog, and decide what a
// text field is by AXTextField and AXTextArea: the kinds of role must agree with the names.
TEST(AtspiRolesTest, KindsAgreeWithTheNamesTheServicesCompare) {
  const std::set<std::string> windowNames{"AXWindow", "AXDialog"};
  const std::set<std::string> textNames{"AXTextField", "AXTextArea"};
  for (int r = ATSPI_ROLE_INVALID + 1; r < ATSPI_ROLE_LAST_DEFINED; ++r) {
    auto role = static_cast<AtspiRole>(r);
    SCOPED_TRACE(roleName(role));
    auto name = axRoleName(role, false);
    ASSERT_TRUE(name);
    if (isWindowRole(role)) {
      EXPECT_TRUE(windowNames.count(*name));
    }
    if (isTextRole(role)) {
      EXPECT_TRUE(textNames.count(*name));
      EXPECT_FALSE(isCheckableRole(role));
    }
  }
}

}  // namespace
}  // namespace mirvane::linux_backend
