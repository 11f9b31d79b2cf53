#include "rpc/HelperError.h"

#include <gtest/gtest.h>

namespace mirvane {
namespace {

TEST(HelperErrorTest, CodesMessagesAndData) {
  struct Case {
    const char* name;
    HelperError error;
    int code;
    const char* message;
    bool hasData;
  };
  const Case cases[] = {
      {"methodNotFound", HelperError::methodNotFound("window.close"), -32601, "Method not found: window.close", false},
      {"invalidParams", HelperError::invalidParams("Missing string param 'text'"), -32602,
       "Missing string param 'text'", false},
      {"permissionDenied", HelperError::permissionDenied("no"), 1001, "no", true},
      {"needsPermission", HelperError::needsPermission(permission::kAccessibility, "grant it"), 1001, "grant it",
       true},
      {"notFound", HelperError::notFound("Window not found"), 1002, "Window not found", false},
      {"failed", HelperError::failed("Screen capture failed"), 1003, "Screen capture failed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.errorDescription(), c.message);
    EXPECT_EQ(c.error.data().has_value(), c.hasData);
  }
}

TEST(HelperErrorTest, PermissionObjectHasExactlyFiveMembers) {
  Json data = *HelperError::needsPermission(permission::kAccessibility, "Accessibility permission required").data();
  EXPECT_EQ(data, (Json{{"needsPermission", true},
                        {"stop", true},
                        {"permission", "Accessibility"},
                        {"message", "Accessibility permission required"},
                        {"howToFix", kLinuxAdvice.accessibility.howToFix}}));

  Json denied = *HelperError::permissionDenied("anything").data();
  EXPECT_EQ(denied["permission"], "Unknown");
  EXPECT_EQ(denied["message"], "anything");
  EXPECT_EQ(denied["howToFix"], kLinuxAdvice.unknownHowToFix);
  EXPECT_EQ(denied.size(), 5u);
}

// Each permission's error advises with its own line of the advice, and a Linux one names no macOS
// setting.
TEST(HelperErrorTest, EachPermissionTellsItsOwnLinuxRemedy) {
  struct Case {
    const PermissionKind& kind;
    const char* remedy;
  } cases[] = {{permission::kAccessibility, "permissions.request"},
               {permission::kScreenRecording, "DISPLAY"},
               {permission::kAutomationGoogleChrome, "browser.prepare"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind.id);
    const std::string howToFix = (*HelperError::needsPermission(c.kind, "missing").data())["howToFix"];
    EXPECT_NE(howToFix.find(c.remedy), std::string::npos) << howToFix;
    EXPECT_EQ(howToFix.find("System Settings"), std::string::npos) << howToFix;
  }
}

}  // namespace
}  // namespace mirvane
