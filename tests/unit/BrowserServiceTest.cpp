// Chrome resolution, focus, keyboard commands and the keyboard navigation fallback, on the fake
// desktop.
#include "services/browser/BrowserService.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "platform/fake/FakeDesktop.h"
#include "router/HelperRouter.h"
#include "router/MethodTable.h"
#include "rpc/HelperError.h"
#include "services/browser/ChromeScripts.h"

namespace mirvane {
namespace {

struct RecordingKeyboard final : BrowserKeyboard {
  void hotkey(const std::string& keys) override { log.push_back("hotkey " + keys + " @" + now()); }
  void keyPress(const std::string& key) override { log.push_back("press " + key + " @" + now()); }
  void setPasteboardText(const std::string& text) override { log.push_back("paste " + text); }
  std::string now() const { return std::to_string(clock->nowMicros() / 1000); }
  fake::FakeClock* clock = nullptr;
  std::vector<std::string> log;
};

class BrowserServiceTest : public ::testing::Test {
 protected:
  BrowserServiceTest() {
    keyboard.clock = &desktop.clock;
    addChrome(500, "com.google.Chrome", "Google Chrome");
  }
  void addChrome(int32_t pid, const char* bundle, const char* name) {
    fake::FakeWorkspace::App app;
    app.info = {pid, std::string(bundle), std::string(name)};
    desktop.workspace.apps.push_back(app);
    WindowInfo window;
    window.number = pid * 10;
    window.layer = 0;
    window.ownerPid = pid;
    window.ownerName = name;
    window.name = "Page";
    window.bounds = WindowBounds{0, 0, 1200, 800};
    desktop.windowServer.windows.push_back(window);
  }
  // The operations by their method names, their arguments read as the router's rows read them.
  Json handle(const std::string& method, Json object = Json::object()) {
    const Params params(std::move(object));
    const MethodArgs a(params, *findMethod(method));
    using PidOperation = Json (BrowserService::*)(std::optional<int64_t>);
    static const std::map<std::string, PidOperation> kPidOperations = {
        {"browser.back", &BrowserService::back},       {"browser.forward", &BrowserService::forward},
        {"browser.refresh", &BrowserService::refresh}, {"browser.closeTab", &BrowserService::closeTab},
        {"browser.prepare", &BrowserService::prepare}, {"browser.listTabs", &BrowserService::listTabs}};
    if (auto it = kPidOperations.find(method); it != kPidOperations.end())
      return (browser.*(it->second))(a.optionalInteger("pid"));
    if (method == "browser.switchTab") {
      auto pid = a.optionalInteger("pid");
      return browser.switchTab(pid, a.integer("index"));
    }
    if (method == "browser.navigate") {
      auto url = a.string("url");
      auto pid = a.optionalInteger("pid");
      auto allowFallback = a.boolean("allowFallback");
      return browser.navigate(pid, url, allowFallback, a.optionalString("targetId"));
    }
    if (method == "browser.clickPageElement") {
      auto pid = a.optionalInteger("pid");
      auto id = a.optionalInteger("id");
      auto selectorOrText = a.optionalString("selectorOrText");
      return browser.clickPageElement(pid, id, selectorOrText, a.optionalString("targetId"));
    }
    return HelperRouter(desktop.platform(), Audience::agent).dispatch(method, params);
  }
  std::string failure(const std::string& method, Json params = Json::object()) {
    try {
      handle(method, std::move(params));
    } catch (const HelperError& e) {
      return e.errorDescription();
    }
    return "no error";
  }

  fake::FakeDesktop desktop;
  RecordingKeyboard keyboard;
  BrowserService browser{desktop.platform(), keyboard};
  int watches = 0;  // key watches the service started
};

TEST_F(BrowserServiceTest, ResolvesChrome) {
  EXPECT_EQ(handle("browser.listTabs"), Json::parse(R"({"count":0,"pid":500,"tabs":[]})"));
  EXPECT_EQ(browser.lockedPid(), 500);
  EXPECT_TRUE(desktop.workspace.activations.empty());  // one Chrome is locked, not activated

  addChrome(600, "com.google.Chrome.beta", "Google Chrome Beta");
  EXPECT_EQ(failure("browser.listTabs"),
            "More than one Chrome instance is running. Pass pid. Candidates: pid=500 title=\"Google Chrome\"; "
            "pid=600 title=\"Google Chrome Beta\".");
  EXPECT_EQ(handle("browser.listTabs", {{"pid", 600}})["pid"], 600);
  ASSERT_EQ(desktop.workspace.activations.size(), 1u);
  EXPECT_EQ(desktop.workspace.activations[0].pid, 600);
  EXPECT_EQ(failure("browser.listTabs", {{"pid", 42}}),
            "No Chrome process with pid 42. Candidates: pid=500 title=\"Google Chrome\"; pid=600 title=\"Google "
            "Chrome Beta\".");
  EXPECT_EQ(failure("browser.reload"), "Method not found: browser.reload");
}

TEST_F(BrowserServiceTest, KeyboardCommandsAfterFocus) {
  EXPECT_EQ(handle("browser.switchTab", {{"index", 2}}), Json::parse(R"({"index":2})"));
  EXPECT_EQ(handle("browser.switchTab", {{"index", -1}}), Json::parse(R"({"index":-1})"));
  EXPECT_EQ(handle("browser.back"), Json::parse(R"({"ok":true})"));
  ASSERT_EQ(keyboard.log.size(), 3u);
  EXPECT_EQ(keyboard.log[0].substr(0, keyboard.log[0].find(" @")), "hotkey Command+3");
  EXPECT_EQ(keyboard.log[1].substr(0, keyboard.log[1].find(" @")), "hotkey Command+0");
  EXPECT_EQ(keyboard.log[2].substr(0, keyboard.log[2].find(" @")), "hotkey Command+[");
  EXPECT_FALSE(desktop.workspace.activations.empty());
}

// A javascript: address would run code in the agent's page; it is neither opened nor typed into
// the address bar, however it is spelt.
TEST_F(BrowserServiceTest, ScriptAddressesAreNotOpened) {
  for (const char* url : {"javascript:document.title=1", " JavaScript:alert(1)", "java\tscript:alert(1)", "\x01javascript:x"}) {
    SCOPED_TRACE(url);
    Json result = handle("browser.navigate", {{"url", url}, {"allowFallback", true}});
    EXPECT_EQ(result["navigated"], false);
    EXPECT_NE(result["error"].get<std::string>().find("not opened"), std::string::npos);
  }
  EXPECT_TRUE(desktop.browser.calls.empty());
  EXPECT_TRUE(keyboard.log.empty());
  EXPECT_EQ(handle("browser.navigate", {{"url", "https://javascript.example/"}})["navigated"], true);
}

TEST_F(BrowserServiceTest, NavigationFallsBackToKeyboardWithoutAutomation) {
  desktop.permissions.automationCode = -1743;
  EXPECT_EQ(failure("browser.navigate", {{"url", "http://x/"}}), "Automation permission for Google Chrome was denied.");
  keyboard.log.clear();
  const int64_t start = desktop.clock.nowMicros() / 1000;
  Json result = handle("browser.navigate", {{"url", "http://x/"}, {"allowFallback", true}});
  EXPECT_EQ(result, Json::parse(R"({"navigated":true,"url":"http://x/","newTab":true,"method":"keyboard","fallback":true})"));
  // Focus takes its own time first; the fallback's pauses follow it.
  ASSERT_EQ(keyboard.log.size(), 6u);
  auto at = [&](size_t i) { return std::stoll(keyboard.log[i].substr(keyboard.log[i].find('@') + 1)); };
  EXPECT_EQ(keyboard.log[0].substr(0, 12), "press Escape");
  EXPECT_EQ(at(1) - at(0), 80);
  EXPECT_EQ(keyboard.log[1].substr(0, 16), "hotkey Command+T");
  EXPECT_EQ(at(2) - at(1), 180);
  EXPECT_EQ(keyboard.log[3], "paste http://x/");
  EXPECT_EQ(at(4) - at(2), 120);
  EXPECT_EQ(keyboard.log[4].substr(0, 16), "hotkey Command+V");
  EXPECT_EQ(at(5) - at(4), 80);
  EXPECT_EQ(keyboard.log[5].substr(0, 12), "press Return");
  EXPECT_GE(at(0), start);
  EXPECT_EQ(browser.agentTabId(), std::nullopt);
}

TEST_F(BrowserServiceTest, ClickNeedsAMarkOrText) {
  EXPECT_EQ(failure("browser.clickPageElement", {{"selectorOrText", "  \n "}}),
            "browser_click_page_element requires id or selectorOrText.");
  EXPECT_TRUE(desktop.browser.calls.empty());
  desktop.browser.tabs = {{3, "Marks", "http://m/"}};
  desktop.browser.pageAnswers[chrome_scripts::clickJs("7", 7)] = R"({"clicked":true,"text":"Seven","id":"7"})";
  EXPECT_EQ(handle("browser.clickPageElement", {{"selectorOrText", " 7 "}, {"targetId", "3"}})["id"], "7");
}

// The form operations answer what the page read back; without a mark or a field nothing is asked.
TEST_F(BrowserServiceTest, FormOperationsAnswerWhatThePageReadBack) {
  const std::string needsTarget =
      "Pass id (from browser_get_page_structure) or field (the element's label or placeholder).";
  EXPECT_EQ(failure("browser.typeInPageElement", {{"text", "x"}, {"field", " "}}), needsTarget);
  EXPECT_EQ(failure("browser.selectOption", {{"option", "x"}}), needsTarget);
  EXPECT_TRUE(desktop.browser.calls.empty());

  desktop.browser.tabs = {{3, "Form", "http://f/"}};
  desktop.browser.pageAnswers[chrome_scripts::fillJs("Name", std::nullopt, "Ada")] =
      R"({"found":true,"typed":true,"value":"Ada","tag":"input"})";
  Json typed = handle("browser.typeInPageElement", {{"field", " Name "}, {"text", "Ada"}, {"targetId", "3"}});
  EXPECT_EQ(typed, Json::parse(R"({"found":true,"typed":true,"value":"Ada","tag":"input","targetId":"3"})"));
  // A page that gives no answer (gone between documents) was not typed into, and says so.
  Json lost = handle("browser.selectOption", {{"id", 4}, {"option", "Red"}, {"targetId", "3"}});
  EXPECT_EQ(lost["selected"], false);
  EXPECT_NE(lost["note"].get<std::string>().find("browser_get_page_structure"), std::string::npos);
  EXPECT_EQ(desktop.browser.calls.back().rfind("runPageScript+gesture 3 ", 0), 0u) << desktop.browser.calls.back();
}

// A key goes to the page only once the page watches for it; the answer is what the page received.
TEST_F(BrowserServiceTest, AKeyPressedInThePageIsReportedAsThePageReceivedIt) {
  desktop.browser.tabs = {{3, "Form", "http://f/"}};
  auto press = [&](std::optional<std::string> field, const std::string& keysAnswer) {
    const std::string token = std::to_string(desktop.clock.nowMicros()) + "-" + std::to_string(++watches);
    desktop.browser.pageAnswers[chrome_scripts::watchKeysJs(field.value_or(""), std::nullopt, token)] =
        R"({"found":true,"watching":true,"focused":"input"})";
    desktop.browser.pageAnswers[chrome_scripts::keysSeenJs(token)] = keysAnswer;
    keyboard.log.clear();
    return browser.pressKey(std::nullopt, "return", std::nullopt, field, std::string("3"));
  };
  Json seen = press("Name", R"({"sameDocument":true,"keys":["Enter"]})");
  EXPECT_EQ(seen["seenByPage"], true) << seen.dump();
  EXPECT_EQ(seen["keysSeen"], Json::array({"Enter"}));
  ASSERT_EQ(keyboard.log.size(), 1u);
  EXPECT_EQ(keyboard.log[0].rfind("press return", 0), 0u);

  // The keyboard focus was elsewhere: the page saw nothing, after a bounded look.
  const int64_t before = desktop.clock.nowMicros();
  Json unseen = press(std::nullopt, R"({"sameDocument":true,"keys":[]})");
  EXPECT_EQ(unseen["seenByPage"], false);
  EXPECT_NE(unseen["note"].get<std::string>().find("focus"), std::string::npos);
  EXPECT_LE(desktop.clock.nowMicros() - before, 1'000'000);

  // The key sent a form: the page is another one, and the answer says so.
  Json replaced = press(std::nullopt, R"({"sameDocument":false,"keys":[]})");
  EXPECT_EQ(replaced["documentReplaced"], true);

  // No such element to focus: no key is pressed at all.
  keyboard.log.clear();
  Json missing = browser.pressKey(std::nullopt, "return", std::nullopt, std::string("Nowhere"), std::string("3"));
  EXPECT_EQ(missing["pressed"], false);
  EXPECT_TRUE(keyboard.log.empty());
}

// History, reload and close act on the agent's page: its tab comes to the front before the keys.
// Switching tabs by position acts on the strip as it is.
TEST_F(BrowserServiceTest, PageKeysGoToTheAgentTab) {
  handle("browser.navigate", {{"url", "http://agent/"}});
  const int64_t agent = *browser.agentTabId();
  desktop.browser.tabs.push_back({77, "Opened by a link", "http://other/"});
  desktop.browser.activeTabId = 77;
  for (const char* method : {"browser.back", "browser.forward", "browser.refresh", "browser.closeTab"}) {
    SCOPED_TRACE(method);
    desktop.browser.activeTabId = 77;
    keyboard.log.clear();
    EXPECT_EQ(handle(method), Json::parse(R"({"ok":true})"));
    EXPECT_EQ(desktop.browser.activeTabId, agent);
    EXPECT_EQ(keyboard.log.size(), 1u);
  }
  desktop.browser.activeTabId = 77;
  handle("browser.switchTab", {{"index", 1}});
  EXPECT_EQ(desktop.browser.activeTabId, 77);

  // The agent tab is gone: the keys go to the tab in front, as a person's would.
  desktop.browser.tabs.erase(desktop.browser.tabs.begin());
  EXPECT_EQ(handle("browser.back"), Json::parse(R"({"ok":true})"));
  // A browser that does not answer is not silently skipped.
  handle("browser.navigate", {{"url", "http://again/"}});
  desktop.browser.failing["activateTab"] = BrowserFailure{BrowserFailure::Kind::timedOut, "late", 0};
  EXPECT_EQ(failure("browser.back"), "Google Chrome got an error: AppleEvent timed out.");
}

// "focusVerified" is about the browser's window, not its application: with another window of the
// browser in front (a small dialog of its own) the application is frontmost, yet the browser
// window that prepare focused is not.
TEST_F(BrowserServiceTest, PrepareVerifiesTheWindowNotTheApplication) {
  Json ready = handle("browser.prepare");
  EXPECT_EQ(ready["focusVerified"], true) << ready.dump();
  EXPECT_EQ(ready["state"]["isForeground"], true);

  WindowInfo dialog;
  dialog.number = 5001;
  dialog.layer = 0;
  dialog.ownerPid = 500;
  dialog.ownerName = "Google Chrome";
  dialog.name = "Save as";
  dialog.bounds = WindowBounds{10, 10, 40, 30};
  desktop.windowServer.windows.insert(desktop.windowServer.windows.begin(), dialog);
  desktop.workspace.apps[0].refusesActivation = true;
  desktop.workspace.frontPid = 500;
  desktop.workspace.frontWindow = 5001;
  Json blocked = handle("browser.prepare");
  EXPECT_EQ(blocked["state"]["isForeground"], true) << "the application is frontmost";
  EXPECT_EQ(blocked["window"]["handle"], 5000);
  EXPECT_EQ(blocked["focusVerified"], false) << blocked.dump();
}

}  // namespace
}  // namespace mirvane
