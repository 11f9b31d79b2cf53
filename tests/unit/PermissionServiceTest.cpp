// Permission status, prompts, the Chrome automation guard and the responsible-process identity.
#include "services/PermissionService.h"

#include <gtest/gtest.h>

#include "platform/fake/FakeDesktop.h"
#include "router/HelperRouter.h"
#include "rpc/HelperError.h"

namespace mirvane {
namespace {

constexpr char kGrant[] = ". Grant Mirvane in System Settings → Privacy & Security, then retry. Do not silently fall back.";

class PermissionServiceTest : public ::testing::Test {
 protected:
  fake::FakeDesktop desktop;
  PermissionService service{desktop.platform()};

  void SetUp() override {
    desktop.processIdentity.paths[4242] = "/Applications/Mirvane.app/Contents/MacOS/Mirvane";
    desktop.processIdentity.bundles["/Applications/Mirvane.app"] = "com.mirvane.app";
    desktop.processIdentity.signature = SignatureDescription{"Authority=Developer ID Application: Mirvane\n", 0};
  }
  void grant(bool accessibility, bool screen, int automation) {
    desktop.accessibility.trusted = accessibility;
    desktop.permissions.screenCapture = screen;
    desktop.permissions.automationCode = automation;
  }
};

TEST_F(PermissionServiceTest, StatusMessageNamesTheMissingPermissionsInOrder) {
  const std::string identity =
      " macOS is checking /Applications/Mirvane.app/Contents/MacOS/Mirvane bundle com.mirvane.app, signing Developer "
      "ID Application: Mirvane.";
  struct Case {
    bool accessibility, screen;
    int automation;
    std::string first;
  } cases[] = {
      {true, true, 0, "All required permissions granted."},
      {true, false, 0, std::string("Missing: Screen Recording") + kGrant},
      {true, false, -1743, std::string("Missing: Screen Recording, Automation (Google Chrome)") + kGrant},
      {false, false, -1744, std::string("Missing: Accessibility, Screen Recording, Automation (Google Chrome)") + kGrant},
      {false, true, 0, std::string("Missing: Accessibility") + kGrant},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    grant(c.accessibility, c.screen, c.automation);
    Json status = service.status();
    // The system's own words, as the parent knows them.
    EXPECT_EQ(PermissionService::statusMessage(kMacosAdvice, c.accessibility, c.screen, c.automation == 0,
                                               service.responsibleIdentity()),
              c.first + identity);
    EXPECT_EQ(status["ready"], c.accessibility && c.screen && c.automation == 0);
    EXPECT_EQ(status["inputMonitoringGranted"], true);
  }
}

TEST_F(PermissionServiceTest, OnLinuxTheStatusTellsTheRemedyOfEachMissingPermissionOnly) {
  ASSERT_EQ(&platformAdvice(), &kLinuxAdvice) << "this build runs on Linux";
  struct Case {
    bool accessibility, screen;
    int automation;
    std::vector<const char*> remedies, notTold;
  } cases[] = {
      {false, true, 0, {"Accessibility: call permissions.request"}, {"DISPLAY", "browser.prepare"}},
      {true, false, -600, {"DISPLAY", "browser.prepare"}, {"permissions.request"}},
      {true, true, 0, {}, {"permissions.request", "DISPLAY", "browser.prepare"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remedies.size());
    grant(c.accessibility, c.screen, c.automation);
    const std::string message = service.status()["message"];
    for (const char* remedy : c.remedies) EXPECT_NE(message.find(remedy), std::string::npos) << message;
    for (const char* other : c.notTold) EXPECT_EQ(message.find(other), std::string::npos) << message;
    EXPECT_EQ(message.find("System Settings"), std::string::npos) << message;
    EXPECT_EQ(message.find("bundle"), std::string::npos) << message;
    EXPECT_NE(message.find(" the helper runs as /Applications/Mirvane.app/Contents/MacOS/Mirvane (pid 4242)."),
              std::string::npos)
        << message;
  }
}

TEST_F(PermissionServiceTest, StatusObjectHasElevenMembersAndMapsTheAutomationCode) {
  struct Case {
    int code;
    const char* state;
  } cases[] = {{0, "granted"}, {-1743, "denied"}, {-1744, "notDetermined"}, {-600, "unknown"}, {1, "unknown"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    grant(true, true, c.code);
    Json status = service.status();
    std::vector<std::string> keys;
    for (auto& [k, v] : status.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"accessibilityTrusted", "screenRecordingGranted",
                                              "inputMonitoringGranted", "automationChrome", "automationChromeGranted",
                                              "ready", "message", "responsiblePid", "responsiblePath",
                                              "responsibleBundleId", "signingIdentity"}));
    EXPECT_EQ(status["automationChrome"], c.state);
    EXPECT_EQ(status["automationChromeGranted"], c.code == 0);
    EXPECT_EQ(status["ready"], c.code == 0);
    EXPECT_EQ(status["responsiblePid"], 4242);
    EXPECT_EQ(status["responsibleBundleId"], "com.mirvane.app");
  }
  // Status never prompts.
  for (const auto& q : desktop.permissions.automationQueries) {
    EXPECT_EQ(q.bundleIdentifier, "com.google.Chrome");
    EXPECT_FALSE(q.askUserIfNeeded);
  }
}

TEST_F(PermissionServiceTest, IdentityWithoutBundleOrPathShowsItsFallbacks) {
  desktop.processIdentity.paths[4242] = "/usr/local/bin/mirvane-helper";
  auto macosMessage = [this](const Json& status) {
    return PermissionService::statusMessage(kMacosAdvice, status["accessibilityTrusted"],
                                            status["screenRecordingGranted"], status["automationChromeGranted"],
                                            service.responsibleIdentity());
  };
  Json status = service.status();
  EXPECT_EQ(status["responsibleBundleId"], "");
  EXPECT_NE(macosMessage(status).find(" bundle (no bundle id), signing "), std::string::npos);

  desktop.processIdentity.paths.clear();
  desktop.processIdentity.signingToolRuns.clear();
  status = service.status();
  EXPECT_EQ(status["responsiblePath"], "");
  EXPECT_EQ(status["signingIdentity"], "unknown");
  EXPECT_TRUE(desktop.processIdentity.signingToolRuns.empty()) << "an empty path is not shown to the tool";
  EXPECT_NE(macosMessage(status).find("macOS is checking  bundle (no bundle id), signing unknown."),
            std::string::npos);
}

TEST_F(PermissionServiceTest, RequireChromeAutomationRaisesWithTheMessageOfEachCode) {
  grant(true, true, 0);
  EXPECT_NO_THROW(service.requireChromeAutomation());
  struct Case {
    int code;
    const char* message;
  } cases[] = {{-1744, "Automation permission for Google Chrome is not granted yet."},
               {-1743, "Automation permission for Google Chrome was denied."},
               {-600, "Unable to verify Automation permission for Google Chrome."},
               {7, "Unable to verify Automation permission for Google Chrome."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    desktop.permissions.automationCode = c.code;
    try {
      service.requireChromeAutomation();
      ADD_FAILURE();
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code(), 1001);
      EXPECT_EQ(e.errorDescription(), c.message);
      EXPECT_EQ(*e.data(), (Json{{"needsPermission", true},
                                 {"stop", true},
                                 {"permission", "Automation.GoogleChrome"},
                                 {"message", c.message},
                                 {"howToFix", kLinuxAdvice.automationChrome.howToFix}}));
    }
  }
  for (const auto& q : desktop.permissions.automationQueries) EXPECT_FALSE(q.askUserIfNeeded);
}

TEST_F(PermissionServiceTest, RequestPromptsThenWaitsAtMostTwoSecondsForTheShareableContent) {
  desktop.permissions.shareableContentCompletes = false;
  grant(false, false, -1744);
  Json status = service.request();
  EXPECT_EQ(desktop.accessibility.trustPrompts, 1);
  EXPECT_EQ(desktop.permissions.screenCaptureRequests, 1);
  EXPECT_EQ(desktop.permissions.shareableContentRequests, 1);
  EXPECT_EQ(desktop.clock.nowMicros(), 2'000'000);
  ASSERT_GE(desktop.permissions.automationQueries.size(), 2u);
  EXPECT_TRUE(desktop.permissions.automationQueries[0].askUserIfNeeded);
  EXPECT_FALSE(desktop.permissions.automationQueries[1].askUserIfNeeded);
  EXPECT_EQ(status.size(), 11u);
  EXPECT_EQ(status["automationChrome"], "notDetermined");

  desktop.clock.clearSleeps();
  desktop.permissions.shareableContentCompletes = true;
  service.request();
  EXPECT_TRUE(desktop.clock.sleeps().empty()) << "a completed request is not waited for";
}

TEST_F(PermissionServiceTest, CapabilitiesAreConstantAroundTheStatus) {
  HelperRouter router(desktop.platform());
  for (bool granted : {true, false}) {
    grant(granted, granted, granted ? 0 : -1743);
    Json caps = router.dispatch("capabilities.get", Params());
    EXPECT_EQ(caps["supported"], Json::parse(R"(["Mouse","Keyboard","Clipboard","ScreenCapture","WindowManagement",
        "Accessibility","Ocr","AppLaunch","BrowserCdp","ScreenRecording","HoverSweep"])"));
    EXPECT_EQ(caps["unsupported"], Json::parse(R"(["NativeDialogs","DesktopIcons","OpenCvDetectors"])"));
    EXPECT_EQ(caps["permissions"], router.dispatch("permissions.status", Params()));
    EXPECT_EQ(caps["backend"], "fake");
  }
}

// A desktop that does not answer is a fault to retry, not a permission to ask the user for:
// only a permission really withheld answers 1001 with stop.
TEST_F(PermissionServiceTest, FaultsAreNotReportedAsMissingPermissions) {
  HelperRouter router(desktop.platform());
  struct Case {
    const char* name;
    bool reachable, trusted;
    int automation;
    const char* method;
    Json params;
    int code;
  };
  const Case cases[] = {
      {"accessibility bus gone", false, true, 0, "ax.find", {{"query", "OK"}}, 1003},
      {"accessibility bus gone, typing", false, true, 0, "keyboard.type", {{"text", "x"}}, 1003},
      {"accessibility switched off", true, false, 0, "ax.find", {{"query", "OK"}}, 1001},
      {"browser stopped", true, true, -1712, "", Json::object(), 1003},
      {"browser not scriptable", true, true, -1743, "", Json::object(), 1001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.accessibility.reachable = c.reachable;
    grant(c.trusted, true, c.automation);
    try {
      // The browser's methods begin with the automation guard.
      if (*c.method) router.dispatch(c.method, Params(c.params));
      else service.requireChromeAutomation();
      ADD_FAILURE() << "answered with success";
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code(), c.code) << e.errorDescription();
      EXPECT_EQ(e.data().has_value(), c.code == 1001) << "stop only for a permission withheld";
      if (c.code == 1003) {
        EXPECT_NE(e.errorDescription().find("retry"), std::string::npos) << e.errorDescription();
      }
    }
  }
  desktop.accessibility.reachable = false;
  EXPECT_EQ(service.status()["accessibilityTrusted"], false);
}

TEST_F(PermissionServiceTest, ResponsiblePidFallsBackToOwnPid) {
  struct Case {
    std::optional<int32_t> lookup;
    int32_t expected;
  } cases[] = {{std::nullopt, 4242}, {0, 4242}, {-1, 4242}, {777, 777}};
  for (const auto& c : cases) {
    desktop.processIdentity.responsible = c.lookup;
    EXPECT_EQ(service.responsiblePid(), c.expected);
  }
}

TEST_F(PermissionServiceTest, PathIsCutAtNulAndRepairedAsUtf8) {
  constexpr char kPath[] = "/opt/caf\xE9/bin/helper\0junk";
  desktop.processIdentity.paths[4242] = std::string(kPath, sizeof kPath - 1);
  EXPECT_EQ(service.responsibleIdentity().path, "/opt/caf\xEF\xBF\xBD/bin/helper");
}

TEST_F(PermissionServiceTest, BundleWalkFindsTheInnermostAppWithinEightFolders) {
  auto& bundles = desktop.processIdentity.bundles;
  bundles["/A/Outer.app"] = "com.example.outer";
  bundles["/A/Outer.app/Contents/Helpers/Inner.app"] = "com.example.inner";
  bundles["/x/1/2/3/4/5/6/Deep.app"] = "com.example.deep";
  struct Case {
    const char* path;
    std::optional<std::string> expected;
  } cases[] = {
      {"/A/Outer.app/Contents/MacOS/Outer", "com.example.outer"},
      {"/A/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/Inner", "com.example.inner"},
      {"/x/1/2/3/4/5/6/Deep.app/a/b/c/d/e/f/g/exe", "com.example.deep"},     // the 8th folder examined
      {"/x/1/2/3/4/5/6/Deep.app/a/b/c/d/e/f/g/h/exe", std::nullopt},        // the 9th is too far
      {"/A/Other.APP/Contents/MacOS/Other", std::nullopt},
      {"/A/Missing.app/Contents/MacOS/Missing", std::nullopt},  // cannot be opened: the walk stops there
      {"/usr/local/bin/tool", std::nullopt},
      {"relative/tool", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(service.bundleIdentifier(c.path), c.expected);
  }
  desktop.processIdentity.bundlesOpened.clear();
  bundles["/A"] = "never.reached";
  EXPECT_EQ(service.bundleIdentifier("/A/Missing.app/Contents/MacOS/Missing"), std::nullopt);
  EXPECT_EQ(desktop.processIdentity.bundlesOpened, std::vector<std::string>{"/A/Missing.app"});
}

TEST_F(PermissionServiceTest, SigningToolReports) {
  const std::string developerId =
      "Executable=/Applications/Mirvane.app/Contents/MacOS/Mirvane\n"
      "Identifier=com.mirvane.app\n"
      "Format=app bundle with Mach-O thin (arm64)\n"
      "CodeDirectory v=20500 size=1234 flags=0x10000(runtime) hashes=28+7 location=embedded\n"
      "Signature size=8977\n"
      "\n"
      "Authority=Developer ID Application: Mirvane Labs (AB12CD34EF)  \n"
      "Authority=Developer ID Certification Authority\n"
      "Authority=Apple Root CA\n";
  const std::string adhoc =
      "Executable=/Users/me/MirvaneMacHelper\n"
      "CodeDirectory v=20400 size=511 flags=0x20002(adhoc,linker-signed) hashes=13+0 location=embedded\n"
      "Signature=adhoc\n";
  const std::string adhocFlags = "CodeDirectory v=20100 size=300 flags=0x2(adhoc) hashes=4+2 location=embedded\n";
  const std::string notSigned = "/usr/local/bin/tool: code object is not signed at all\n";
  const std::string other = "Executable=/x\nIdentifier=x\n";
  struct Case {
    const char* name;
    std::string report;
    int status;
    std::string expected;
  } cases[] = {
      {"first authority, unchanged", developerId, 0, "Developer ID Application: Mirvane Labs (AB12CD34EF)  "},
      {"authority wins over an exit failure", developerId, 1, "Developer ID Application: Mirvane Labs (AB12CD34EF)  "},
      {"Signature=adhoc whatever the status", adhoc, 1, "ad-hoc"},
      {"adhoc flags", adhocFlags, 0, "ad-hoc"},
      {"not signed", notSigned, 1, "unsigned"},
      {"no marker, success", other, 0, "ad-hoc"},
      {"no marker, failure", other, 1, "unsigned"},
      {"marker only at line start counts", "Note: Authority=none\n", 1, "unsigned"},
      {"empty report", "", 0, "ad-hoc"},
      {"carriage return is kept", "Authority=Someone\r\n", 0, "Someone\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PermissionService::signingFromReport(c.report, c.status), c.expected);
    desktop.processIdentity.signature = SignatureDescription{c.report, c.status};
    EXPECT_EQ(service.codeSigningIdentity("/some/path"), c.expected);
  }
  desktop.processIdentity.signature = SignatureDescription{"Authority=\xFF\xFE\n", 1};
  EXPECT_EQ(service.codeSigningIdentity("/some/path"), "unsigned") << "invalid UTF-8 counts as empty text";
  desktop.processIdentity.signature.reset();
  EXPECT_EQ(service.codeSigningIdentity("/some/path"), "unknown") << "the tool cannot be started";
  desktop.processIdentity.signingToolRuns.clear();
  EXPECT_EQ(service.codeSigningIdentity(""), "unknown");
  EXPECT_TRUE(desktop.processIdentity.signingToolRuns.empty());
}

}  // namespace
}  // namespace mirvane
