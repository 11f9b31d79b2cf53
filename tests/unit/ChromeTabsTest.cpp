// The agent tab, the tab list and tab choice, and the page operations, against a scripted Chrome.
#include "services/browser/ChromeTabs.h"

#include <gtest/gtest.h>

#include "platform/fake/FakeApplications.h"
#include "platform/fake/FakeClock.h"
#include "rpc/HelperError.h"
#include "services/browser/ChromePages.h"
#include "platform/common/ChromeScripts.h"

namespace mirvane {
namespace {

namespace scripts = chrome_scripts;

class ChromeTabsTest : public ::testing::Test {
 protected:
  void reply(const std::string& script, const std::string& text) {
    chrome.reply(script, ScriptOutcome::success(text));
  }
  fake::FakeClock clock;
  fake::FakeAppleScript chrome;
  AppleScriptRunner runner{chrome};
  ChromeTabs tabs{runner};
  ChromePages pages{runner, clock};
};

TEST_F(ChromeTabsTest, AgentTabLifeCycle) {
  reply(scripts::newTab("http://a/"), "41\nhttp://a/");
  Json first = tabs.navigate("http://a/", std::string("abc"));  // not a tab id: as if none was given
  EXPECT_EQ(first, Json::parse(R"({"navigated":true,"url":"http://a/","targetId":"41","newTab":true,"method":"applescript"})"));

  reply(scripts::tabIdProbe(41), "41");
  reply(scripts::setUrl(41, "http://b/"), "http://b/");
  Json second = tabs.navigate("http://b/", std::nullopt);
  EXPECT_EQ(second["targetId"], "41");
  EXPECT_EQ(second["newTab"], false);

  // The agent tab was closed: the probe fails and a new tab takes its place.
  chrome.clearReplies();
  reply(scripts::newTab("http://c/"), "57");
  Json third = tabs.navigate("http://c/", std::nullopt);
  EXPECT_EQ(third["targetId"], "57");
  EXPECT_EQ(third["url"], "http://c/");  // no second line: the requested URL
  EXPECT_EQ(tabs.agentTabId(), 57);

  // An explicit id navigates that tab, and its failure is raised without opening a tab.
  reply(scripts::setUrl(12, "http://d/"), "http://d/");
  EXPECT_EQ(tabs.navigate("http://d/", std::string("+12"))["targetId"], "12");
  EXPECT_EQ(tabs.agentTabId(), 12);
  EXPECT_THROW(tabs.navigate("http://e/", std::string("13")), HelperError);
  EXPECT_EQ(tabs.agentTabId(), 12);
}

TEST_F(ChromeTabsTest, NewTabWithoutANumberIsTabZero) {
  reply(scripts::newTab("about:blank"), "missing value");
  EXPECT_EQ(tabs.openTab("about:blank")["targetId"], "0");
  EXPECT_EQ(tabs.agentTabId(), 0);
}

TEST_F(ChromeTabsTest, TabListAndChoice) {
  reply(std::string(scripts::kTabList), "3\tNews\thttp://n/\n\n4\t\thttp://e/\textra\n5");
  EXPECT_EQ(tabs.listTabs(77), Json::parse(R"({"count":3,"pid":77,"tabs":[
      {"targetId":"3","title":"News","url":"http://n/"},{"targetId":"4","title":"","url":"http://e/"},
      {"targetId":"5","title":"","url":""}]})"));

  reply(std::string(scripts::kSingleTab), " 9\n");
  EXPECT_EQ(tabs.resolveTabId(std::nullopt), 9);
  EXPECT_EQ(tabs.agentTabId(), std::nullopt);
  EXPECT_EQ(tabs.resolveTabId(std::string("-2")), -2);

  chrome.clearReplies();
  reply(std::string(scripts::kSingleTab), "");
  try {
    tabs.resolveTabId(std::string("x1"));
    FAIL();
  } catch (const HelperError& e) {
    EXPECT_EQ(e.errorDescription(), "No agent tab yet. Call browser_navigate or browser_new_tab, or pass targetId.");
  }
}

TEST_F(ChromeTabsTest, ReadinessPollsSixTimes) {
  chrome.reply(scripts::readyState(5), ScriptOutcome::success("loading"));
  chrome.reply(scripts::readyState(5), ScriptOutcome::failure("busy"));
  chrome.reply(scripts::readyState(5), ScriptOutcome::success("complete"));
  EXPECT_TRUE(pages.waitUntilComplete(5));
  EXPECT_EQ(clock.sleeps().size(), 2u);

  clock.clearSleeps();
  chrome.clearReplies();
  chrome.reply(scripts::readyState(5), ScriptOutcome::success("interactive"));
  EXPECT_FALSE(pages.waitUntilComplete(5));
  ASSERT_EQ(clock.sleeps().size(), 6u);
  for (const auto& sleep : clock.sleeps()) EXPECT_EQ(sleep.durationMicros, 80'000);
}

TEST_F(ChromeTabsTest, TextBudgetsCountCharacters) {
  const std::string pageText = scripts::tabJavaScript(2, scripts::kPageTextJs);
  reply(pageText, R"({"title":"T","url":"http://t/","headings":["Héllo!","World","Ok"],"text":"0123456789abcdefghijklmno"})");
  Json result = pages.text(2, 10);
  EXPECT_EQ(result, Json::parse(R"({"title":"T","url":"http://t/","headings":["Héllo!"],"text":"0123456789",
      "maxChars":10,"truncated":true,"targetId":"2"})"));
  Json none = pages.text(2, 0);
  EXPECT_EQ(none["text"], "");
  EXPECT_TRUE(none["headings"].empty());
  EXPECT_EQ(none["truncated"], true);

  chrome.clearReplies();
  reply(pageText, R"({"title":"T","headings":["a",1],"text":"e\u0301e\u0301"})");
  Json fits = pages.text(2, 2);  // two characters, four code points
  EXPECT_EQ(fits["text"], "e\u0301e\u0301");
  EXPECT_EQ(fits["truncated"], false);
  EXPECT_TRUE(fits["headings"].empty());  // not a list of strings

  chrome.clearReplies();
  reply(pageText, "");
  EXPECT_EQ(pages.text(2, 5), Json::parse(R"({"title":"","url":"","headings":[],"text":"","maxChars":5,
      "truncated":false,"targetId":"2"})"));
}

TEST_F(ChromeTabsTest, StructureAndClick) {
  const std::string js = scripts::pageStructureJs(true, 0);
  reply(scripts::tabJavaScript(2, js), R"({"title":"P","url":"u","elements":[{"id":0,"text":"Go","href":"","tag":"button","visible":true,"inViewport":true}]})");
  Json listed = pages.structure(2, true, 0);
  EXPECT_EQ(listed["count"], 1);
  EXPECT_EQ(listed["source"], "javascript");
  EXPECT_EQ(listed["targetId"], "2");
  EXPECT_EQ(listed["elements"][0]["text"], "Go");

  reply(scripts::tabJavaScript(2, scripts::pageStructureJs(false, 80)), "not json");
  EXPECT_EQ(pages.structure(2, false, 80),
            Json::parse(R"({"count":0,"contentOnly":false,"elements":[],"source":"javascript"})"));

  reply(scripts::tabJavaScript(2, scripts::clickJs("7", 7)), R"({"clicked":true,"text":"Seven","id":"7"})");
  EXPECT_EQ(pages.click(2, "7", 7), Json::parse(R"({"clicked":true,"text":"Seven","id":"7"})"));
  reply(scripts::tabJavaScript(2, scripts::clickJs("Save", std::nullopt)), "");
  EXPECT_EQ(pages.click(2, "Save", std::nullopt),
            Json::parse(R"({"clicked":false,"note":"Page element was not clicked."})"));
}

}  // namespace
}  // namespace mirvane
