// Browser control through the helper binary, against Debian's Chromium on the private desktop
// with test pages served on loopback: the agent tab, page reading and clicking, history and
// reload by keyboard, and the answers when pages or the browser misbehave.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "e2e/HelperProcess.h"
#include "e2e/PageServer.h"
#include "e2e/TestBrowser.h"
#include "e2e/VirtualDesktop.h"
#include "platform/linux/browser/DevToolsEndpoint.h"
#include "platform/linux/apps/LinuxProcesses.h"

namespace mirvane::e2e {
namespace {

using namespace std::chrono_literals;

class BrowserDesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { browser_ = new TestBrowser; }
  static void TearDownTestSuite() { delete browser_; }
  void SetUp() override { ASSERT_TRUE(browser_->ready()) << "chromium did not start"; }

  // Polls a page method until `done` holds for its result (pages load and react asynchronously).
  Json until(const std::string& method, const Json& params, const std::function<bool(const Json&)>& done) {
    Json answer;
    for (int i = 0; i < 100; ++i) {
      answer = helper.call(method, params);
      if (answer.contains("result") && done(answer["result"])) break;
      std::this_thread::sleep_for(50ms);
    }
    return answer;
  }
  Json titled(const std::string& title) {
    return until("browser.getState", {}, [&](const Json& r) { return r["title"] == title && r["loading"] == false; });
  }

  static TestBrowser* browser_;
  PageServer pages;
  HelperProcess helper{{"serve"}, VirtualDesktop::shared().environment()};
};
TestBrowser* BrowserDesktopTest::browser_ = nullptr;

TEST_F(BrowserDesktopTest, DrivesTheAgentTabReadsAndClicksPages) {
  Json first = helper.call("browser.navigate", {{"url", pages.url("controls.html")}})["result"];
  ASSERT_EQ(first["newTab"], true) << first.dump();
  EXPECT_EQ(first["method"], "applescript");
  Json state = titled("Controls fixture")["result"];
  EXPECT_EQ(state["title"], "Controls fixture") << state.dump();
  EXPECT_EQ(state["urlSource"], "applescript");
  EXPECT_EQ(state["targetId"], first["targetId"]);

  Json text = helper.call("browser.getText", {{"maxChars", 4000}})["result"];
  EXPECT_EQ(text["headings"], Json::parse(R"(["Main heading","Second heading"])"));
  EXPECT_NE(text["text"].get<std::string>().find("Plain words for the page text."), std::string::npos);
  EXPECT_EQ(text["truncated"], false);

  Json structure = helper.call("browser.getPageStructure")["result"];
  ASSERT_EQ(structure["count"], 2) << structure.dump();
  EXPECT_EQ(structure["elements"][0]["text"], "Save");
  EXPECT_EQ(structure["elements"][1]["href"], "#next");

  Json byMark = helper.call("browser.clickPageElement", {{"id", 1}})["result"];
  EXPECT_EQ(byMark, Json::parse(R"({"clicked":true,"text":"Next page","id":"1"})"));
  // Text with quotes, a backslash and a line break reaches the page as text and matches nothing.
  EXPECT_EQ(helper.call("browser.clickPageElement", {{"selectorOrText", "Sa\"v\\e\n"}})["result"]["clicked"], false);
  EXPECT_EQ(helper.call("browser.clickPageElement", {{"selectorOrText", " Save "}})["result"]["clicked"], true);
  titled("Controls fixture: link,save");

  // A second navigation reuses the agent tab; history and reload go by keyboard.
  Json second = helper.call("browser.navigate", {{"url", pages.url("second.html")}})["result"];
  EXPECT_EQ(second["newTab"], false);
  EXPECT_EQ(second["targetId"], first["targetId"]);
  titled("Second fixture");
  EXPECT_EQ(helper.call("browser.back")["result"], Json::parse(R"({"ok":true})"));
  EXPECT_EQ(titled("Controls fixture: link,save")["result"]["title"], "Controls fixture: link,save")
      << "back returns to the page as it was left";
  EXPECT_EQ(helper.call("browser.refresh")["result"], Json::parse(R"({"ok":true})"));
  EXPECT_EQ(titled("Controls fixture")["result"]["title"], "Controls fixture") << "reload starts the page afresh";

  // A new tab becomes the agent tab; the front window lists both.
  Json opened = helper.call("browser.newTab")["result"];
  EXPECT_EQ(opened["newTab"], true);
  Json listing = helper.call("browser.listTabs")["result"];
  std::vector<Json> ids;
  for (const auto& tab : listing["tabs"]) ids.push_back(tab["targetId"]);
  EXPECT_NE(std::find(ids.begin(), ids.end(), first["targetId"]), ids.end()) << listing.dump();
  EXPECT_NE(std::find(ids.begin(), ids.end(), opened["targetId"]), ids.end()) << listing.dump();
  EXPECT_EQ(listing["pid"], helper.call("browser.getState")["result"]["pid"]);
}

TEST_F(BrowserDesktopTest, PagesThatMisbehaveGetPlainAnswers) {
  helper.call("browser.navigate", {{"url", pages.url("not-json.html")}});
  titled("Odd answers");
  Json text = helper.call("browser.getText")["result"];
  EXPECT_EQ(text["title"], "");
  EXPECT_EQ(text["text"], "");
  EXPECT_EQ(text["truncated"], false);
  EXPECT_EQ(helper.call("browser.getPageStructure")["result"]["elements"], Json::array());
  EXPECT_EQ(helper.call("browser.clickPageElement", {{"selectorOrText", "Save"}})["result"],
            Json::parse(R"({"clicked":false,"note":"Page element was not clicked."})"));

  // A page that never finishes loading: the readiness wait gives up after about half a second.
  helper.call("browser.navigate", {{"url", pages.url("hanging.html")}});
  Json state = until("browser.getState", {}, [](const Json& r) { return r["title"] == "Hanging fixture"; })["result"];
  EXPECT_EQ(state["loading"], true) << state.dump();

  // The agent tab closed under the helper: reading it fails clearly, navigating opens a new tab.
  Json listed = helper.call("browser.listTabs")["result"];
  EXPECT_EQ(helper.call("browser.closeTab")["result"], Json::parse(R"({"ok":true})"));
  Json gone = until("browser.listTabs", {}, [&](const Json& r) { return r["count"] < listed["count"]; });
  EXPECT_LT(gone["result"]["count"], listed["count"]);
  Json orphan = helper.call("browser.getText");
  ASSERT_TRUE(orphan.contains("error")) << orphan.dump();
  EXPECT_FALSE(orphan["error"]["message"].get<std::string>().empty());
  EXPECT_EQ(helper.call("browser.navigate", {{"url", pages.url("controls.html")}})["result"]["newTab"], true);
}

TEST_F(BrowserDesktopTest, ABrowserKilledDuringARequestGivesAClearError) {
  helper.call("browser.navigate", {{"url", pages.url("hanging.html")}});
  helper.writeRaw(R"({"jsonrpc":"2.0","id":"slow","method":"browser.getState"})" "\n");
  browser_->kill();
  auto answer = helper.readLine(20s);
  ASSERT_TRUE(answer.has_value()) << "the request in flight is answered";
  Json inFlight = Json::parse(*answer);
  EXPECT_EQ(inFlight["id"], "slow");
  EXPECT_TRUE(inFlight.contains("result") || inFlight.contains("error")) << inFlight.dump();
  // A request that reached the activation after the kill starts a browser anew, as it should;
  // that one goes too, so that the next request finds none running.
  for (const auto& started : linux_backend::runningBrowsers()) kill(started.pid, SIGKILL);
  for (int i = 0; i < 100 && !linux_backend::runningBrowsers().empty(); ++i) std::this_thread::sleep_for(50ms);

  Json after = helper.call("browser.listTabs");
  ASSERT_TRUE(after.contains("error")) << after.dump();
  EXPECT_NE(after["error"]["message"].get<std::string>().find("isn’t running"), std::string::npos) << after.dump();
  EXPECT_EQ(helper.call("hello")["result"]["name"], "MirvaneMacHelper") << "the helper goes on";
}

// With no browser running, navigation starts one through the application launcher, with a
// DevTools endpoint and a profile of the helper's own, and drives it at once.
TEST(HelperStartedBrowserTest, NavigationStartsAScriptableBrowser) {
  ASSERT_TRUE(linux_backend::runningBrowsers().empty()) << "another browser is running";
  char pattern[] = "/tmp/mirvane-runtime-XXXXXX";
  const std::string runtime = mkdtemp(pattern);
  auto env = VirtualDesktop::shared().environment();
  env["XDG_RUNTIME_DIR"] = runtime;
  PageServer pages;
  {
    HelperProcess helper({"serve"}, env);
    Json first = helper.call("browser.navigate", {{"url", pages.url("controls.html")}}, 30s);
    EXPECT_EQ(first["result"]["newTab"], true) << first.dump();
    Json state;
    for (int i = 0; i < 100 && state["title"] != "Controls fixture"; ++i, std::this_thread::sleep_for(50ms))
      state = helper.call("browser.getState")["result"];
    EXPECT_EQ(state["title"], "Controls fixture") << state.dump();
  }
  for (const auto& browser : linux_backend::runningBrowsers()) {
    const auto profile = linux_backend::optionValue(linux_backend::commandLineOf(browser.pid), "--user-data-dir");
    EXPECT_EQ(profile.value_or("").rfind(runtime + "/mirvane-chrome-", 0), 0u) << profile.value_or("(none)");
    kill(browser.pid, SIGKILL);
  }
  for (int i = 0; i < 100 && !linux_backend::runningBrowsers().empty(); ++i) std::this_thread::sleep_for(50ms);
  std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace mirvane::e2e
