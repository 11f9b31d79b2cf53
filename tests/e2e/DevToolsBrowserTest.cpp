// Browser control over DevTools against Debian's Chromium on the private desktop, through the
// browser service's tab and page classes, with test pages served on loopback by this test.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <thread>

#include "e2e/PageServer.h"
#include "e2e/TestBrowser.h"
#include "e2e/VirtualDesktop.h"
#include "platform/common/SystemClock.h"
#include "platform/linux/browser/DevToolsBrowser.h"
#include "rpc/HelperError.h"
#include "services/browser/BrowserErrors.h"
#include "services/browser/ChromePages.h"
#include "services/browser/ChromeTabs.h"

namespace mirvane::e2e {
namespace {

class DevToolsBrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Browsers are driven on the process's own display only.
    setenv("DISPLAY", VirtualDesktop::shared().display().c_str(), 1);
    browser_ = new TestBrowser;
  }
  static void TearDownTestSuite() { delete browser_; }
  void SetUp() override { ASSERT_TRUE(browser_->ready()) << "chromium did not start"; }

  static TestBrowser* browser_;
  PageServer pages;
  SystemClock clock;
  linux_backend::DevToolsBrowser browser;
  ChromeTabs tabs{browser};
  ChromePages page{browser, clock};

  std::string evaluate(int64_t tabId, const std::string& js) { return take(browser.runPageScript({tabId, js, false})); }
  int64_t waitForTitle(int64_t tabId, const std::string& title) {
    for (int i = 0; i < 100; ++i) {
      if (page.titleAndUrl(tabId).title == title) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return tabId;
  }
};
TestBrowser* DevToolsBrowserTest::browser_ = nullptr;

TEST_F(DevToolsBrowserTest, NavigatesReadsAndClicks) {
  Json first = tabs.navigate(pages.url("controls.html"), std::nullopt);
  ASSERT_EQ(first["newTab"], true) << first.dump();
  const int64_t tabId = std::stoll(first["targetId"].get<std::string>());
  waitForTitle(tabId, "Controls fixture");
  EXPECT_TRUE(page.waitUntilComplete(tabId));

  // A URL with a quote, a backslash and non-ASCII text reaches the page intact.
  const std::string odd = pages.url("controls.html") + "?q=\"a\\b\"&w=h\xC3\xA9llo";
  Json second = tabs.navigate(odd, std::nullopt);
  EXPECT_EQ(second["newTab"], false);
  EXPECT_EQ(second["targetId"], first["targetId"]);
  waitForTitle(tabId, "Controls fixture");
  page.waitUntilComplete(tabId);
  EXPECT_EQ(evaluate(tabId, "decodeURIComponent(location.search)"), "?q=\"a\\b\"&w=h\xC3\xA9llo");
  // A text with quotes, a backslash and a line break reaches JavaScript intact, and values come back as text.
  EXPECT_EQ(evaluate(tabId, "'say \"hi\"\\\\\\n'.length"), "10");
  EXPECT_EQ(evaluate(tabId, "1 + 1 === 2"), "true");
  EXPECT_EQ(evaluate(tabId, "undefined"), "");

  Json text = page.text(tabId, 4000);
  EXPECT_EQ(text["title"], "Controls fixture");
  EXPECT_EQ(text["headings"], Json::parse(R"(["Main heading","Second heading"])"));
  EXPECT_NE(text["text"].get<std::string>().find("Plain words for the page text."), std::string::npos);

  Json structure = page.structure(tabId, true, 80);
  ASSERT_EQ(structure["count"], 2) << structure.dump();
  EXPECT_EQ(structure["elements"][0]["text"], "Save");
  EXPECT_EQ(structure["elements"][1]["tag"], "a");
  EXPECT_EQ(page.structure(tabId, false, 80)["count"], 3);

  EXPECT_EQ(page.click(tabId, "", 1)["clicked"], true);
  EXPECT_EQ(page.click(tabId, "Save", std::nullopt)["id"], "0");
  EXPECT_EQ(page.click(tabId, "save", std::nullopt)["clicked"], false);
  EXPECT_EQ(evaluate(tabId, "window.clicks.join(',')"), "link,save");
}

TEST_F(DevToolsBrowserTest, ListsTabsAndRefusesUnknownTabs) {
  Json opened = tabs.openTab(pages.url("controls.html"));
  Json listing = tabs.listTabs(0);
  EXPECT_GE(listing["count"].get<int>(), 2) << listing.dump();
  bool found = false;
  for (const auto& tab : listing["tabs"]) found = found || tab["targetId"] == opened["targetId"];
  EXPECT_TRUE(found);
  try {
    page.titleAndUrl(9999);
    FAIL();
  } catch (const HelperError& e) {
    EXPECT_EQ(e.kind(), HelperError::Kind::failed);
  }
}

}  // namespace
}  // namespace mirvane::e2e
