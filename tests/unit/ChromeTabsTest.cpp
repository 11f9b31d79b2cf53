// The agent tab, the tab list and tab choice, and the page operations, against the fake browser.
#include "services/browser/ChromeTabs.h"

#include <gtest/gtest.h>

#include "platform/fake/FakeBrowser.h"
#include "platform/fake/FakeClock.h"
#include "rpc/HelperError.h"
#include "services/browser/ChromePages.h"
#include "services/browser/ChromeScripts.h"

namespace mirvane {
namespace {

namespace scripts = chrome_scripts;
using Kind = BrowserFailure::Kind;

class ChromeTabsTest : public ::testing::Test {
 protected:
  std::string failure(const std::function<void()>& action) {
    try {
      action();
    } catch (const HelperError& e) {
      return e.errorDescription();
    }
    return "no error";
  }
  fake::FakeClock clock;
  fake::FakeBrowser browser;
  ChromeTabs tabs{browser};
  ChromePages pages{browser, clock};
};

TEST_F(ChromeTabsTest, AgentTabLifeCycle) {
  browser.nextTabId = 41;
  Json first = tabs.navigate("http://a/", std::string("abc"));  // not a tab id: as if none was given
  EXPECT_EQ(first, Json::parse(R"({"navigated":true,"url":"http://a/","targetId":"41","newTab":true,"method":"applescript"})"));
  EXPECT_EQ(browser.findTab(41)->url, "http://a/");

  Json second = tabs.navigate("http://b/", std::nullopt);
  EXPECT_EQ(second["targetId"], "41");
  EXPECT_EQ(second["newTab"], false);
  EXPECT_EQ(browser.findTab(41)->url, "http://b/");

  // The agent tab was closed: the probe finds no such tab and a new tab takes its place.
  browser.tabs.clear();
  Json third = tabs.navigate("http://c/", std::nullopt);
  EXPECT_EQ(third["targetId"], "42");
  EXPECT_EQ(third["newTab"], true);
  EXPECT_EQ(tabs.agentTabId(), 42);

  // An explicit id navigates that tab, and its failure is raised without opening a tab.
  browser.tabs.push_back({12, "Twelve", "http://twelve/"});
  EXPECT_EQ(tabs.navigate("http://d/", std::string("+12"))["targetId"], "12");
  EXPECT_EQ(tabs.agentTabId(), 12);
  EXPECT_EQ(failure([&] { tabs.navigate("http://e/", std::string("13")); }),
            "Google Chrome got an error: Can’t get tab id 13 of window 1.");
  EXPECT_EQ(tabs.agentTabId(), 12);
  EXPECT_EQ(browser.tabs.size(), 2u);
}

// Only a tab that is really gone is replaced: a probe that timed out or lost its connection says
// nothing about the tab, and opening another one would leave the agent with two.
TEST_F(ChromeTabsTest, AProbeThatFailsForAnotherReasonOpensNoTab) {
  tabs.openTab("http://a/");
  for (Kind kind : {Kind::timedOut, Kind::connectionLost, Kind::refused}) {
    browser.failing["probeTab"] = BrowserFailure{kind, "busy", 0};
    EXPECT_NE(failure([&] { tabs.navigate("http://b/", std::nullopt); }), "no error");
    EXPECT_EQ(browser.tabs.size(), 1u);
    EXPECT_EQ(browser.tabs[0].url, "http://a/");
  }
}

// A navigation answers navigated only when the browser started it and did not give it up.
TEST_F(ChromeTabsTest, NavigationThatDidNotHappenSaysSo) {
  tabs.openTab("http://a/");
  browser.errorTexts["http://127.0.0.1:9/"] = "net::ERR_CONNECTION_REFUSED";
  Json refused = tabs.navigate("http://127.0.0.1:9/", std::nullopt);
  EXPECT_EQ(refused, Json::parse(R"({"navigated":false,"url":"http://127.0.0.1:9/","targetId":"1","newTab":false,
      "method":"applescript","error":"net::ERR_CONNECTION_REFUSED"})"));

  browser.navigationsStart = false;
  Json stalled = tabs.navigate("javascript:alert(1)", std::nullopt);
  EXPECT_EQ(stalled["navigated"], false);
  EXPECT_EQ(stalled["error"], "The browser did not start loading the address.");
  EXPECT_EQ(browser.findTab(1)->url, "http://a/");
  Json opened = tabs.openTab("http://c/");
  EXPECT_EQ(opened["navigated"], false);
  EXPECT_EQ(opened["newTab"], true);
}

TEST_F(ChromeTabsTest, TabListAndChoice) {
  browser.tabs = {{3, "News", "http://n/"}, {4, "", "http://e/"}};
  EXPECT_EQ(tabs.listTabs(77), Json::parse(R"({"count":2,"pid":77,"tabs":[
      {"targetId":"3","title":"News","url":"http://n/"},{"targetId":"4","title":"","url":"http://e/"}]})"));
  browser.tabs.clear();
  EXPECT_EQ(tabs.listTabs(0), Json::parse(R"({"count":0,"pid":0,"tabs":[]})"));

  browser.tabs = {{9, "Only", "http://o/"}};
  EXPECT_EQ(tabs.resolveTabId(std::nullopt), 9);
  EXPECT_EQ(tabs.agentTabId(), std::nullopt);
  EXPECT_EQ(tabs.resolveTabId(std::string("-2")), -2);

  browser.tabs.push_back({10, "", ""});
  EXPECT_EQ(failure([&] { tabs.resolveTabId(std::string("x1")); }),
            "No agent tab yet. Call browser_navigate or browser_new_tab, or pass targetId.");
}

// The load is awaited in one bounded call that the browser ends when the page has loaded: no
// polling pauses in the service.
TEST_F(ChromeTabsTest, ReadinessIsOneBoundedWaitForTheLoad) {
  browser.tabs = {{5, "T", "http://t/"}};
  browser.readyAnswers = {std::string("loading"), BrowserFailure{Kind::timedOut, "busy", 0}};
  EXPECT_TRUE(pages.waitUntilComplete(5));
  EXPECT_EQ(browser.calls, std::vector<std::string>{"readyState 5 500"});

  browser.tabs[0].readyState = "interactive";
  EXPECT_FALSE(pages.waitUntilComplete(5));
  browser.readyAnswers = {BrowserFailure{Kind::timedOut, "busy", 0}};
  browser.tabs[0].readyState = "loading";
  EXPECT_FALSE(pages.waitUntilComplete(5)) << "a page that never answered is still loading";
  EXPECT_TRUE(clock.sleeps().empty());

  // A browser that went away mid-wait is not a page still loading.
  browser.readyAnswers = {std::string("loading"), BrowserFailure{Kind::notRunning, "", 0}};
  EXPECT_EQ(failure([&] { pages.waitUntilComplete(5); }), "Google Chrome got an error: Application isn’t running.");
  browser.tabs.clear();
  EXPECT_EQ(failure([&] { pages.waitUntilComplete(5); }), "Google Chrome got an error: Can’t get tab id 5 of window 1.");
}

TEST_F(ChromeTabsTest, TextBudgetsCountCharacters) {
  browser.tabs = {{2, "T", "http://t/"}};
  const std::string pageText = scripts::pageTextJs();
  browser.pageAnswers[pageText] =
      R"({"title":"T","url":"http://t/","headings":["Héllo!","World","Ok"],"text":"0123456789abcdefghijklmno"})";
  Json result = pages.text(2, 10);
  EXPECT_EQ(result, Json::parse(R"({"title":"T","url":"http://t/","headings":["Héllo!"],"text":"0123456789",
      "maxChars":10,"truncated":true,"targetId":"2"})"));
  Json none = pages.text(2, 0);
  EXPECT_EQ(none["text"], "");
  EXPECT_TRUE(none["headings"].empty());
  EXPECT_EQ(none["truncated"], true);

  browser.pageAnswers[pageText] = R"({"title":"T","headings":["a",1],"text":"e\u0301e\u0301"})";
  Json fits = pages.text(2, 2);  // two characters, four code points
  EXPECT_EQ(fits["text"], "e\u0301e\u0301");
  EXPECT_EQ(fits["truncated"], false);
  EXPECT_TRUE(fits["headings"].empty());  // not a list of strings

  // The browser's error page for an address it could not load is read under that address.
  browser.pageAnswers[pageText] = R"({"title":"127.0.0.1","url":"chrome-error://chromewebdata/","text":"refused"})";
  EXPECT_EQ(pages.text(2, 50)["url"], "http://t/");

  browser.pageAnswers[pageText] = "";
  EXPECT_EQ(pages.text(2, 5), Json::parse(R"({"title":"","url":"","headings":[],"text":"","maxChars":5,
      "truncated":false,"targetId":"2"})"));
  EXPECT_EQ(browser.calls.back(), "runPageScript 2 " + pageText) << "reading grants the page no user gesture";
}

TEST_F(ChromeTabsTest, StructureAndClick) {
  browser.tabs = {{2, "P", "u"}};
  browser.pageAnswers[scripts::pageStructureJs(true, 0)] =
      R"({"title":"P","url":"u","elements":[{"id":0,"text":"Go","href":"","tag":"button","visible":true,"inViewport":true}]})";
  Json listed = pages.structure(2, true, 0);
  EXPECT_EQ(listed["count"], 1);
  EXPECT_EQ(listed["source"], "javascript");
  EXPECT_EQ(listed["targetId"], "2");
  EXPECT_EQ(listed["elements"][0]["text"], "Go");

  browser.pageAnswers[scripts::pageStructureJs(false, 80)] = "not json";
  EXPECT_EQ(pages.structure(2, false, 80),
            Json::parse(R"({"count":0,"contentOnly":false,"elements":[],"source":"javascript"})"));

  browser.pageAnswers[scripts::clickJs("7", 7)] = R"({"clicked":true,"text":"Seven","id":"7"})";
  EXPECT_EQ(pages.click(2, "7", 7), Json::parse(R"({"clicked":true,"text":"Seven","id":"7"})"));
  EXPECT_EQ(browser.calls.back(), "runPageScript+gesture 2 " + scripts::clickJs("7", 7)) << "a click is a person's";
  EXPECT_EQ(pages.click(2, "Save", std::nullopt),
            Json::parse(R"({"clicked":false,"note":"Page element was not clicked."})"));
}

// A click whose script opened a dialog answers at once with the dialog; while it is open every
// read answers at once with an error that names it and how to close it; closing it lets the page
// run again. A crashed page answers at once too, and is not "loading".
TEST_F(ChromeTabsTest, DialogsAndCrashesAnswerAtOnce) {
  browser.tabs = {{2, "P", "http://p/"}};
  const std::string confirmClick = scripts::clickJs("Delete", std::nullopt);
  browser.dialogsOpenedBy[confirmClick] = JavaScriptDialog{"confirm", "Delete it?", ""};
  EXPECT_EQ(pages.click(2, "Delete", std::nullopt),
            Json::parse(R"({"clicked":true,"dialog":{"type":"confirm","message":"Delete it?"}})"));

  const std::string dialogError =
      "A JavaScript confirm dialog is open in the page: \"Delete it?\". The page does nothing until it is closed: "
      "call browser_handle_dialog with accept true (OK) or false (Cancel), and promptText to answer a prompt.";
  EXPECT_EQ(failure([&] { pages.text(2, 100); }), dialogError);
  EXPECT_EQ(failure([&] { pages.structure(2, true, 80); }), dialogError);
  EXPECT_EQ(failure([&] { pages.click(2, "Save", std::nullopt); }), dialogError);
  EXPECT_EQ(failure([&] { pages.waitUntilComplete(2); }), dialogError);
  EXPECT_TRUE(clock.sleeps().empty()) << "no readiness polling behind a dialog";

  EXPECT_EQ(pages.handleDialog(2, false, std::nullopt),
            Json::parse(R"({"handled":true,"accepted":false,"dialog":{"type":"confirm","message":"Delete it?"},"targetId":"2"})"));
  EXPECT_EQ(browser.calls.back(), "handleDialog 2 dismiss ");
  EXPECT_TRUE(pages.waitUntilComplete(2));
  EXPECT_EQ(failure([&] { pages.handleDialog(2, true, std::nullopt); }), "No JavaScript dialog is open in tab 2.");

  browser.tabs[0].dialog = JavaScriptDialog{"prompt", "Your name?", "Ann"};
  EXPECT_EQ(pages.handleDialog(2, true, std::string("Bea"))["dialog"],
            Json::parse(R"({"type":"prompt","message":"Your name?","defaultPrompt":"Ann"})"));
  EXPECT_EQ(browser.calls.back(), "handleDialog 2 accept Bea");

  browser.tabs[0].crashed = true;
  const std::string crashed =
      "The page in tab 2 crashed. Navigate (browser_navigate) or reload it (browser_refresh) to bring it back.";
  EXPECT_EQ(failure([&] { pages.text(2, 100); }), crashed);
  EXPECT_EQ(failure([&] { pages.waitUntilComplete(2); }), crashed);
  EXPECT_TRUE(clock.sleeps().empty());
}

}  // namespace
}  // namespace mirvane
