#include "services/AppService.h"

#include <gtest/gtest.h>

#include "platform/fake/FakeDesktop.h"
#include "router/HelperRouter.h"
#include "rpc/HelperError.h"

namespace mirvane {
namespace {

class AppServiceTest : public ::testing::Test {
 protected:
  AppServiceTest() {
    desktop.appFolders.folders = {"/Local/Applications", "/System/Applications"};
    desktop.appFolders.entries = {
        {"/Local/Applications", {"Safari.app", "Tool.APP", "Utilities", "Google Chrome.app", "notes.txt"}},
        {"/System/Applications", {"Safari.app", "Calculator.app"}},
        {"/Applications", {"Calendar.app", "Calculator.app"}},
    };
  }
  Json call(const std::string& method, Json params = Json::object()) {
    return router.dispatch(method, Params(std::move(params)));
  }
  std::vector<std::string> paths(const Json& apps) {
    std::vector<std::string> out;
    for (const auto& app : apps) out.push_back(app["path"]);
    return out;
  }

  fake::FakeDesktop desktop;
  HelperRouter router{desktop.platform()};
};

TEST_F(AppServiceTest, ListsBundlesOnceInFolderOrder) {
  Json result = call("app.list");
  // Safari from the folder read first; no upper-case extension, no subfolder, no other files.
  EXPECT_EQ(paths(result["apps"]),
            (std::vector<std::string>{"/Local/Applications/Safari.app", "/Local/Applications/Google Chrome.app",
                                      "/System/Applications/Calculator.app", "/Applications/Calendar.app"}));
  EXPECT_EQ(result["total"], 4);
  EXPECT_EQ(result["apps"][0], Json::parse(R"({"id":"Safari","displayName":"Safari","kind":"macos-app",
      "launchTarget":"/Local/Applications/Safari.app","source":"applications","path":"/Local/Applications/Safari.app"})"));
}

TEST_F(AppServiceTest, ListCapKeepsTotal) {
  struct Case {
    Json params;
    size_t listed;
  } cases[] = {{{{"maxResults", 0}}, 0}, {{{"maxResults", -1}}, 0}, {{{"maxResults", 2}}, 2},
               {{{"maxResults", "5"}}, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params.dump());
    Json result = call("app.list", c.params);
    EXPECT_EQ(result["apps"].size(), c.listed);
    EXPECT_EQ(result["total"], 4);
  }
}

TEST_F(AppServiceTest, UnreadableFolderIsSkipped) {
  desktop.appFolders.folders.insert(desktop.appFolders.folders.begin(), "/Missing");
  EXPECT_EQ(call("app.list")["total"], 4);
}

TEST_F(AppServiceTest, FindMatchesByCaseInsensitiveContainment) {
  EXPECT_EQ(paths(call("app.find", {{"query", "chrome"}})["apps"]),
            std::vector<std::string>{"/Local/Applications/Google Chrome.app"});
  EXPECT_EQ(paths(call("app.find", {{"query", "CAL"}})["apps"]),
            (std::vector<std::string>{"/System/Applications/Calculator.app", "/Applications/Calendar.app"}));
  EXPECT_TRUE(call("app.find", {{"query", ""}})["apps"].empty());
  EXPECT_TRUE(call("app.find", {{"query", "a"}, {"maxResults", -1}})["apps"].empty());
  EXPECT_EQ(call("app.find", {{"query", "a"}, {"maxResults", 1}})["apps"].size(), 1u);
  try {
    call("app.find");
    FAIL();
  } catch (const HelperError& e) {
    EXPECT_EQ(e.errorDescription(), "Missing string param 'query'");
  }
}

TEST_F(AppServiceTest, LaunchNeedsATarget) {
  for (Json params : {Json::object(), Json{{"id", ""}, {"query", "Safari"}}, Json{{"query", ""}}}) {
    SCOPED_TRACE(params.dump());
    try {
      call("app.launch", params);
      FAIL();
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code(), -32602);
      EXPECT_EQ(e.errorDescription(), "id or query required");
    }
  }
  EXPECT_TRUE(desktop.launcher.opened.empty());
}

TEST_F(AppServiceTest, LaunchOpensFirstMatchAndReportsProcess) {
  desktop.launcher.outcomes["/Local/Applications/Safari.app"] = {1'500'000, 321, std::nullopt};
  Json result = call("app.launch", {{"query", "safari"}});
  EXPECT_EQ(result, Json::parse(R"({"launched":true,"kind":"macos-app","launchTarget":"/Local/Applications/Safari.app",
      "displayName":"Safari","processId":321})"));
  EXPECT_EQ(desktop.clock.nowMicros(), 1'500'000);
}

TEST_F(AppServiceTest, LaunchWithoutMatchOpensFallbackPathAndPassesItsError) {
  try {
    call("app.launch", {{"id", "Nothing Here"}});
    FAIL();
  } catch (const HelperError& e) {
    EXPECT_EQ(e.code(), 1003);
    EXPECT_EQ(e.errorDescription(), "The application at “/Applications/Nothing Here.app” could not be found.");
  }
  EXPECT_EQ(desktop.launcher.opened, std::vector<std::string>{"/Applications/Nothing Here.app"});
}

TEST_F(AppServiceTest, LaunchGivesUpAfterEightSeconds) {
  desktop.launcher.outcomes["/Applications/Calendar.app"] = {9'000'000, 55, std::nullopt};
  Json result = call("app.launch", {{"query", "Calendar"}});
  EXPECT_EQ(result["launched"], false);
  EXPECT_EQ(result["processId"], 0);
  EXPECT_EQ(result["displayName"], "Calendar");
  EXPECT_EQ(desktop.clock.nowMicros(), 8'000'000);
}

}  // namespace
}  // namespace mirvane
