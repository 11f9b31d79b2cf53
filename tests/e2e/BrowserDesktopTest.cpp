// Browser control through the helper binary, against Debian's Chromium on the private desktop
// with test pages served on loopback: the agent tab, page reading and clicking, history and
// reload by keyboard, and the answers when pages or the browser misbehave.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/HelperProcess.h"
#include "e2e/PageServer.h"
#include "e2e/PageWitness.h"
#include "e2e/TestBrowser.h"
#include "e2e/VirtualDesktop.h"
#include "platform/linux/browser/ChromiumFamily.h"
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
    // A loaded machine can take many seconds to load a page; a page that is there ends the wait.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    Json answer;
    do {
      answer = helper.call(method, params);
      if (answer.contains("result") && done(answer["result"])) break;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return answer;
  }
  // A call's result; an error answer fails the test and shows the whole answer.
  Json call(const std::string& method, const Json& params = Json::object()) {
    Json answer = helper.call(method, params);
    EXPECT_TRUE(answer.contains("result")) << method << " " << answer.dump();
    return answer.value("result", Json());
  }
  Json titled(const std::string& title) {
    return until("browser.getState", {}, [&](const Json& r) { return r["title"] == title && r["loading"] == false; });
  }
  // One call and the time it took.
  std::pair<Json, std::chrono::milliseconds> timed(const std::string& method, const Json& params = Json::object()) {
    const auto start = std::chrono::steady_clock::now();
    Json answer = helper.call(method, params, 60s);
    return {answer, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
  }
  // Waits for a page answer that would be "about half a second" plus a loaded machine's slack:
  // a call that stalls on the page takes tens of seconds.
  static constexpr auto kPageBound = 4s;

  static TestBrowser* browser_;
  PageServer pages;
  HelperProcess helper{{"serve"}, VirtualDesktop::shared().environment()};
};
TestBrowser* BrowserDesktopTest::browser_ = nullptr;

TEST_F(BrowserDesktopTest, DrivesTheAgentTabReadsAndClicksPages) {
  Json first = call("browser.navigate", {{"url", pages.url("controls.html")}});
  ASSERT_EQ(first["newTab"], true) << first.dump();
  EXPECT_EQ(first["method"], "applescript");
  Json state = titled("Controls fixture")["result"];
  EXPECT_EQ(state["title"], "Controls fixture") << state.dump();
  EXPECT_EQ(state["urlSource"], "applescript");
  EXPECT_EQ(state["targetId"], first["targetId"]);

  Json text = call("browser.getText", {{"maxChars", 4000}});
  EXPECT_EQ(text["headings"], Json::parse(R"(["Main heading","Second heading"])"));
  EXPECT_NE(text["text"].get<std::string>().find("Plain words for the page text."), std::string::npos);
  EXPECT_EQ(text["truncated"], false);

  Json structure = call("browser.getPageStructure");
  ASSERT_EQ(structure["count"], 2) << structure.dump();
  EXPECT_EQ(structure["elements"][0]["text"], "Save");
  EXPECT_EQ(structure["elements"][1]["href"], "#next");

  Json byMark = call("browser.clickPageElement", {{"id", 1}});
  EXPECT_EQ(byMark, Json::parse(R"({"clicked":true,"text":"Next page","id":"1"})"));
  // Text with quotes, a backslash and a line break reaches the page as text and matches nothing.
  EXPECT_EQ(call("browser.clickPageElement", {{"selectorOrText", "Sa\"v\\e\n"}})["clicked"], false);
  EXPECT_EQ(call("browser.clickPageElement", {{"selectorOrText", " Save "}})["clicked"], true);
  titled("Controls fixture: link,save");

  // A second navigation reuses the agent tab; history and reload go by keyboard.
  Json second = call("browser.navigate", {{"url", pages.url("second.html")}});
  EXPECT_EQ(second["newTab"], false);
  EXPECT_EQ(second["targetId"], first["targetId"]);
  titled("Second fixture");
  EXPECT_EQ(call("browser.back"), Json::parse(R"({"ok":true})"));
  EXPECT_EQ(titled("Controls fixture: link,save")["result"]["title"], "Controls fixture: link,save")
      << "back returns to the page as it was left";
  EXPECT_EQ(call("browser.refresh"), Json::parse(R"({"ok":true})"));
  EXPECT_EQ(titled("Controls fixture")["result"]["title"], "Controls fixture") << "reload starts the page afresh";

  // A new tab becomes the agent tab; the front window lists both.
  Json opened = call("browser.newTab");
  EXPECT_EQ(opened["newTab"], true);
  Json listing = call("browser.listTabs");
  std::vector<Json> ids;
  for (const auto& tab : listing["tabs"]) ids.push_back(tab["targetId"]);
  EXPECT_NE(std::find(ids.begin(), ids.end(), first["targetId"]), ids.end()) << listing.dump();
  EXPECT_NE(std::find(ids.begin(), ids.end(), opened["targetId"]), ids.end()) << listing.dump();
  EXPECT_EQ(listing["pid"], call("browser.getState")["pid"]);
}

TEST_F(BrowserDesktopTest, PagesThatMisbehaveGetPlainAnswers) {
  helper.call("browser.navigate", {{"url", pages.url("not-json.html")}});
  titled("Odd answers");
  Json text = call("browser.getText");
  EXPECT_EQ(text["title"], "");
  EXPECT_EQ(text["text"], "");
  EXPECT_EQ(text["truncated"], false);
  EXPECT_EQ(call("browser.getPageStructure")["elements"], Json::array());
  EXPECT_EQ(call("browser.clickPageElement", {{"selectorOrText", "Save"}}),
            Json::parse(R"({"clicked":false,"note":"Page element was not clicked."})"));

  // A page that never finishes loading: the readiness wait gives up after about half a second.
  helper.call("browser.navigate", {{"url", pages.url("hanging.html")}});
  Json state = until("browser.getState", {}, [](const Json& r) { return r["title"] == "Hanging fixture"; })["result"];
  EXPECT_EQ(state["loading"], true) << state.dump();

  // The agent tab closed under the helper: reading it fails clearly, navigating opens a new tab.
  Json listed = call("browser.listTabs");
  EXPECT_EQ(call("browser.closeTab"), Json::parse(R"({"ok":true})"));
  Json gone = until("browser.listTabs", {}, [&](const Json& r) { return r["count"] < listed["count"]; });
  EXPECT_LT(gone["result"]["count"], listed["count"]);
  Json orphan = helper.call("browser.getText");
  ASSERT_TRUE(orphan.contains("error")) << orphan.dump();
  EXPECT_FALSE(orphan["error"]["message"].get<std::string>().empty());
  EXPECT_EQ(call("browser.navigate", {{"url", pages.url("controls.html")}})["newTab"], true);
}

// A link to a server that never answers leaves a navigation pending, which holds back every page
// script: the calls answer within the readiness wait, without failing, and say the page loads.
TEST_F(BrowserDesktopTest, APendingNavigationStallsNoCall) {
  helper.call("browser.navigate", {{"url", pages.url("pending.html")}});
  titled("Pending fixture");
  auto [clicked, clickTime] = timed("browser.clickPageElement", {{"selectorOrText", "Never answers"}});
  EXPECT_EQ(clicked["result"]["clicked"], true) << clicked.dump();
  EXPECT_LT(clickTime, kPageBound);

  // The browser starts the navigation a moment after the click.
  Json pending = until("browser.getState", {}, [](const Json& r) { return r["loading"] == true; });
  EXPECT_EQ(pending["result"]["loading"], true) << pending.dump();
  auto [state, stateTime] = timed("browser.getState");
  EXPECT_EQ(state["result"]["loading"], true) << state.dump();
  EXPECT_EQ(state["result"]["title"], "Pending fixture") << "the page shown until the next one commits";
  EXPECT_LT(stateTime, kPageBound);
  // The browser's own view, through a connection of the test's: the link's navigation is still
  // pending, the old document still shown.
  PageWitness witness;
  const std::string tab = state["result"]["targetId"];
  EXPECT_EQ(witness.committedUrl(tab), pages.url("pending.html"));
  // Reads answer at once and claim nothing of a page they could not reach: neither the old page's
  // words nor any other.
  auto [text, textTime] = timed("browser.getText");
  EXPECT_EQ(text["result"]["text"], "") << text.dump();
  EXPECT_EQ(text["result"]["headings"], Json::array()) << text.dump();
  EXPECT_EQ(text["result"]["targetId"], tab) << text.dump();
  EXPECT_LT(textTime, kPageBound);
  auto [structure, structureTime] = timed("browser.getPageStructure");
  EXPECT_EQ(structure["result"]["count"], 0) << structure.dump();
  EXPECT_EQ(structure["result"]["elements"], Json::array()) << structure.dump();
  EXPECT_LT(structureTime, kPageBound);
  EXPECT_EQ(witness.committedUrl(tab), pages.url("pending.html")) << "still pending while the reads answered";
  auto [again, againTime] = timed("browser.clickPageElement", {{"selectorOrText", "To second"}});
  EXPECT_EQ(again["result"]["clicked"], false) << "the script did not reach the page: " << again.dump();
  EXPECT_LT(againTime, kPageBound);

  // Setting the URL returns once the navigation has started, not when the slow server answers;
  // the page then arrives in the same tab.
  auto [slow, slowTime] = timed("browser.navigate", {{"url", pages.delayedUrl("second.html", 10000)}});
  EXPECT_EQ(slow["result"]["newTab"], false) << slow.dump();
  EXPECT_LT(slowTime, kPageBound);
  auto [loading, loadingTime] = timed("browser.getState");
  EXPECT_EQ(loading["result"]["loading"], true) << loading.dump();
  EXPECT_LT(loadingTime, kPageBound);
  Json arrived;
  for (int i = 0; i < 300 && arrived["title"] != "Second fixture"; ++i, std::this_thread::sleep_for(100ms))
    arrived = call("browser.getState");
  EXPECT_EQ(arrived["title"], "Second fixture") << arrived.dump();
  EXPECT_EQ(arrived["targetId"], slow["result"]["targetId"]);
}

// A click that opens a dialog answers at once with the dialog; reads while it is open answer at
// once with an error that names it and how to close it; closing it through the helper hands the
// page the answer, as the page itself tells the test's own connection.
TEST_F(BrowserDesktopTest, DialogsAnswerAtOnceAndCloseOnRequest) {
  Json tab = call("browser.navigate", {{"url", pages.url("dialogs.html")}});
  titled("Dialogs fixture");
  const std::string tabId = tab["targetId"];
  PageWitness witness;
  const struct {
    const char* button;
    const char* type;
    const char* message;
    Json closing;
    const char* pageGot;
  } cases[] = {
      {"Alert me", "alert", "Saved!", {{"accept", true}}, R"(["alert",null])"},
      {"Confirm me", "confirm", "Delete it?", {{"accept", false}}, R"(["confirm",false])"},
      {"Prompt me", "prompt", "Your name?", {{"accept", true}, {"promptText", "Bea"}}, R"(["prompt","Bea"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto [clicked, clickTime] = timed("browser.clickPageElement", {{"selectorOrText", c.button}});
    EXPECT_EQ(clicked["result"]["clicked"], true) << clicked.dump();
    EXPECT_EQ(clicked["result"]["dialog"]["type"], c.type) << clicked.dump();
    EXPECT_EQ(clicked["result"]["dialog"]["message"], c.message);
    EXPECT_LT(clickTime, kPageBound);
    EXPECT_FALSE(witness.evaluate(tabId, "1", 500ms).has_value()) << "the page is stopped by its dialog";
    for (const char* read : {"browser.getText", "browser.getPageStructure", "browser.getState"}) {
      auto [answer, readTime] = timed(read);
      ASSERT_TRUE(answer.contains("error")) << read << " " << answer.dump();
      const std::string message = answer["error"]["message"];
      EXPECT_NE(message.find(std::string(c.type) + " dialog"), std::string::npos) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      EXPECT_NE(message.find("browser_handle_dialog"), std::string::npos) << message;
      EXPECT_LT(readTime, kPageBound) << read;
    }
    Json handled = call("browser.handleDialog", c.closing);
    EXPECT_EQ(handled["handled"], true) << handled.dump();
    auto got = witness.evaluate(tabId, "JSON.stringify(answers[answers.length - 1])");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(Json::parse(got->get<std::string>()), Json::parse(c.pageGot));
  }
  EXPECT_EQ(call("browser.getText")["title"], "Dialogs fixture") << "reads work again once it is closed";
  Json none = helper.call("browser.handleDialog");
  ASSERT_TRUE(none.contains("error")) << none.dump();
}

// A renderer that crashed answers at once that the page crashed; a reload brings it back.
TEST_F(BrowserDesktopTest, ACrashedTabAnswersAtOnce) {
  Json tab = call("browser.navigate", {{"url", pages.url("controls.html")}});
  titled("Controls fixture");
  PageWitness witness;
  witness.crash(tab["targetId"]);
  for (const char* read : {"browser.getText", "browser.getState", "browser.clickPageElement"}) {
    auto [answer, readTime] = timed(read, {{"selectorOrText", "Save"}});
    ASSERT_TRUE(answer.contains("error")) << read << " " << answer.dump();
    EXPECT_NE(answer["error"]["message"].get<std::string>().find("crashed"), std::string::npos) << answer.dump();
    EXPECT_LT(readTime, kPageBound) << read;
  }
  EXPECT_EQ(call("browser.refresh"), Json::parse(R"({"ok":true})"));
  EXPECT_EQ(titled("Controls fixture")["result"]["title"], "Controls fixture");
  EXPECT_EQ(witness.evaluate(tab["targetId"], "document.title"), Json("Controls fixture"));
}

// A form submit starts its navigation a task after the click: a read sent at once sees the new
// page or a pending navigation (no text), never the page being left.
TEST_F(BrowserDesktopTest, AReadRightAfterASubmitNeverReadsTheOldPage) {
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    helper.call("browser.navigate", {{"url", pages.url("form.html")}});
    titled("Form fixture");
    EXPECT_EQ(call("browser.clickPageElement", {{"selectorOrText", "Send"}})["clicked"], true);
    const std::string text = call("browser.getText")["text"];
    EXPECT_EQ(text.find("Fill in the form"), std::string::npos) << text;
  }
  PageWitness witness;
  Json state = titled("Second fixture")["result"];
  EXPECT_EQ(witness.committedUrl(state["targetId"]).rfind(pages.url("second.html"), 0), 0u);
}

// Text the helper answers is in NFC; a page that wrote it decomposed is still clicked by it.
TEST_F(BrowserDesktopTest, ADecomposedLabelIsClickedByTheTextAnswered) {
  Json tab = call("browser.navigate", {{"url", pages.url("decomposed.html")}});
  titled("Decomposed fixture");
  Json structure = call("browser.getPageStructure");
  ASSERT_EQ(structure["count"], 1) << structure.dump();
  const std::string label = structure["elements"][0]["text"];
  EXPECT_EQ(label, "Caf\xC3\xA9 menu");
  EXPECT_EQ(call("browser.clickPageElement", {{"selectorOrText", label}})["clicked"], true);
  PageWitness witness;
  EXPECT_EQ(witness.evaluate(tab["targetId"], "document.title"), Json("Decomposed fixture: clicked"));
}

// A link that opened a new tab in front: history and close still act on the agent's tab, as the
// browser's own view of both tabs shows.
TEST_F(BrowserDesktopTest, BackAndCloseActOnTheAgentTab) {
  Json tab = call("browser.navigate", {{"url", pages.url("second.html")}});
  titled("Second fixture");
  helper.call("browser.navigate", {{"url", pages.url("dialogs.html")}});
  titled("Dialogs fixture");
  const std::string agent = tab["targetId"];
  Json before = call("browser.listTabs");
  EXPECT_EQ(call("browser.clickPageElement", {{"selectorOrText", "Open second in a new tab"}})["clicked"], true);
  Json opened = until("browser.listTabs", {}, [&](const Json& r) { return r["count"] > before["count"]; })["result"];
  std::string other;
  for (const auto& entry : opened["tabs"]) {
    bool known = false;
    for (const auto& old : before["tabs"]) known = known || old["targetId"] == entry["targetId"];
    if (!known) other = entry["targetId"];
  }
  ASSERT_FALSE(other.empty()) << opened.dump();
  PageWitness witness;

  EXPECT_EQ(call("browser.back"), Json::parse(R"({"ok":true})"));
  Json back = titled("Second fixture");
  EXPECT_EQ(back["result"]["targetId"], agent);
  EXPECT_EQ(witness.committedUrl(agent), pages.url("second.html"));
  EXPECT_EQ(witness.history(other)["entries"].size(), 1u) << "the new tab kept its one page";

  EXPECT_EQ(call("browser.closeTab"), Json::parse(R"({"ok":true})"));
  for (int i = 0; i < 100 && witness.target(agent).is_object(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(witness.target(agent).is_null()) << "the agent's tab closed";
  EXPECT_TRUE(witness.target(other).is_object()) << "the other tab stayed";
}

// Controls inside an open shadow root and a same-origin frame are read and clicked like the
// page's own; the page's record of its clicks comes through the test's own connection.
TEST_F(BrowserDesktopTest, ShadowRootsAndFramesAreReadAndClicked) {
  Json tab = call("browser.navigate", {{"url", pages.url("shadow.html")}});
  titled("Shadow fixture");
  Json structure = until("browser.getPageStructure", {}, [](const Json& r) { return r["count"] == 2; })["result"];
  ASSERT_EQ(structure["count"], 2) << structure.dump();
  EXPECT_EQ(structure["elements"][0]["text"], "Shadow button");
  EXPECT_EQ(structure["elements"][1]["text"], "Frame button");
  const std::string text = call("browser.getText")["text"];
  for (const char* words : {"Light words.", "Inside the shadow.", "Inside the frame."})
    EXPECT_NE(text.find(words), std::string::npos) << words << " in " << text;
  EXPECT_EQ(text.find("color: red"), std::string::npos) << text;
  EXPECT_EQ(call("browser.clickPageElement", {{"selectorOrText", "Shadow button"}})["clicked"], true);
  EXPECT_EQ(call("browser.clickPageElement", {{"id", 1}})["text"], "Frame button");
  PageWitness witness;
  EXPECT_EQ(witness.evaluate(tab["targetId"], "hits.join(',')"), Json("shadow,frame"));
}

// A loopback port that nothing listens on: bound for a moment to learn a free one, then closed.
uint16_t closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// A refused connection is no navigation.
TEST_F(BrowserDesktopTest, ARefusedConnectionIsNotNavigated) {
  call("browser.navigate", {{"url", pages.url("second.html")}});
  titled("Second fixture");
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
  Json refused = call("browser.navigate", {{"url", nowhere}});
  EXPECT_EQ(refused["navigated"], false) << refused.dump();
  EXPECT_NE(refused.value("error", "").find("REFUSED"), std::string::npos) << refused.dump();
  // The tab shows the browser's error page; every read names the same address.
  PageWitness witness;
  Json state = until("browser.getState", {}, [](const Json& r) { return r["loading"] == false; })["result"];
  EXPECT_EQ(state["url"], nowhere) << state.dump();
  EXPECT_EQ(call("browser.getText")["url"], state["url"]);
  EXPECT_EQ(call("browser.getPageStructure")["url"], state["url"]);
  EXPECT_EQ(witness.evaluate(refused["targetId"], "location.href"), Json("chrome-error://chromewebdata/"));
}

// A page click carries a user gesture, so the page it leaves stays in history for "back".
TEST_F(BrowserDesktopTest, BackReturnsAfterAPageClick) {
  helper.call("browser.navigate", {{"url", pages.url("second.html")}});
  titled("Second fixture");
  Json clicked = helper.call("browser.clickPageElement", {{"selectorOrText", "Back to controls"}});
  EXPECT_EQ(clicked["result"]["clicked"], true) << clicked.dump();
  titled("Controls fixture");
  helper.call("browser.back");
  Json back = titled("Second fixture");
  EXPECT_EQ(back["result"]["title"], "Second fixture") << back.dump();
}

// Titles are the pages' own, unescaped, and "" for a page without one; text with unpaired
// surrogates reads with U+FFFD in their place, and a click on such an element is reported as run.
TEST_F(BrowserDesktopTest, HostileTitlesAndTextReadAsThePageHasThem) {
  const std::string hostileTitle = "Tom & Jerry's \"Q&A\" <1>";
  Json tab = call("browser.navigate", {{"url", pages.url("hostile.html")}});
  EXPECT_EQ(titled(hostileTitle)["result"]["title"], hostileTitle);
  const std::string replacement = "\xEF\xBF\xBD";
  Json text = call("browser.getText");
  EXPECT_EQ(text["title"], hostileTitle);
  EXPECT_NE(text["text"].get<std::string>().find("bad " + replacement + " text"), std::string::npos) << text.dump();
  Json structure = call("browser.getPageStructure");
  ASSERT_EQ(structure["count"], 1) << structure.dump();
  EXPECT_EQ(structure["elements"][0]["text"], "Go " + replacement);
  Json clicked = call("browser.clickPageElement", {{"id", 0}});
  EXPECT_EQ(clicked["clicked"], true) << clicked.dump();
  EXPECT_EQ(clicked["text"], "Go " + replacement);
  Json log = until("browser.getText", {}, [](const Json& r) { return r["text"].get<std::string>().find("went") != std::string::npos; });
  EXPECT_NE(log["result"]["text"].get<std::string>().find("went"), std::string::npos) << "the click ran";

  Json untitled = call("browser.newTab");
  helper.call("browser.navigate", {{"url", pages.url("untitled.html")}, {"targetId", untitled["targetId"]}});
  Json state = until("browser.getState", {}, [](const Json& r) { return r["url"].get<std::string>().find("untitled") != std::string::npos && r["loading"] == false; })["result"];
  EXPECT_EQ(state["title"], "") << state.dump();
  bool listed = false;
  Json listing = helper.call("browser.listTabs");
  for (const auto& entry : listing["result"]["tabs"]) {
    if (entry["targetId"] == tab["targetId"]) {
      EXPECT_EQ(entry["title"], hostileTitle);
    }
    if (entry["targetId"] == untitled["targetId"]) {
      EXPECT_EQ(entry["title"], "");
      listed = true;
    }
  }
  EXPECT_TRUE(listed) << listing.dump();
}

// Tab ids are the browser's, so a second helper names the same tabs the same way, and lists them in
// the same order, whichever tabs it happens to see first (the browser's target list comes most
// recently active first).
TEST_F(BrowserDesktopTest, TabIdsAndOrderSurviveAHelperRestart) {
  Json first = call("browser.navigate", {{"url", pages.url("controls.html")}});
  titled("Controls fixture");
  Json second = call("browser.newTab");
  helper.call("browser.navigate", {{"url", pages.url("second.html")}, {"targetId", second["targetId"]}});
  titled("Second fixture");
  Json before = call("browser.listTabs");

  HelperProcess restarted({"serve"}, VirtualDesktop::shared().environment());
  Json state = restarted.call("browser.getState", {{"targetId", first["targetId"]}});
  EXPECT_EQ(state["result"]["title"], "Controls fixture") << state.dump();
  Json after = restarted.call("browser.listTabs")["result"];
  EXPECT_EQ(after["tabs"], before["tabs"]);
  EXPECT_GE(before["count"].get<int>(), 2);
}

// The request in flight reads a page that never finishes loading (its readiness wait takes half a
// second); the browser dies under it. A dead browser is not a page still loading: the answer is an
// error that says the browser went away.
TEST_F(BrowserDesktopTest, ABrowserKilledDuringARequestGivesAClearError) {
  helper.call("browser.navigate", {{"url", pages.url("hanging.html")}});
  until("browser.getState", {}, [](const Json& r) { return r["title"] == "Hanging fixture"; });
  helper.writeRaw(R"({"jsonrpc":"2.0","id":"slow","method":"browser.getState"})" "\n");
  browser_->kill();
  ASSERT_TRUE(linux_backend::runningBrowsers(VirtualDesktop::shared().display()).empty()) << "the browser is gone";
  auto answer = helper.readLine(20s);
  ASSERT_TRUE(answer.has_value()) << "the request in flight is answered";
  Json inFlight = Json::parse(*answer);
  EXPECT_EQ(inFlight["id"], "slow");
  ASSERT_TRUE(inFlight.contains("error")) << inFlight.dump();
  const std::string message = inFlight["error"]["message"];
  EXPECT_TRUE(message.find("isn’t running") != std::string::npos ||
              message.find("Connection is invalid") != std::string::npos)
      << message;
  // A request that reached the activation after the kill starts a browser anew, as it should;
  // that one goes too, so that the next request finds none running.
  for (const auto& started : linux_backend::runningBrowsers(VirtualDesktop::shared().display())) kill(started.pid, SIGKILL);
  for (int i = 0; i < 100 && !linux_backend::runningBrowsers(VirtualDesktop::shared().display()).empty(); ++i) std::this_thread::sleep_for(50ms);

  Json after = helper.call("browser.listTabs");
  ASSERT_TRUE(after.contains("error")) << after.dump();
  EXPECT_NE(after["error"]["message"].get<std::string>().find("isn’t running"), std::string::npos) << after.dump();
  EXPECT_EQ(call("hello")["name"], "MirvaneMacHelper") << "the helper goes on";
}

// With no browser running, navigation starts one through the application launcher, with a
// DevTools endpoint and a profile of the helper's own, and drives it at once.
TEST(HelperStartedBrowserTest, NavigationStartsAScriptableBrowser) {
  ASSERT_TRUE(linux_backend::runningBrowsers(VirtualDesktop::shared().display()).empty()) << "another browser is running";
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

    // Launching the browser again hands the launch to the one running on that profile: its pid
    // comes back at once, not the short-lived forwarding process's after the whole launch wait.
    std::optional<pid_t> running;
    for (const auto& browser : linux_backend::runningBrowsers(VirtualDesktop::shared().display()))
      if (browser.profileFolder.rfind(runtime + "/mirvane-chrome-", 0) == 0) running = browser.pid;
    ASSERT_TRUE(running.has_value());
    const auto start = std::chrono::steady_clock::now();
    Json launched = helper.call("app.launch", {{"query", "Chromium"}}, 30s)["result"];
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(launched["launched"], true) << launched.dump();
    EXPECT_EQ(launched["processId"], *running) << launched.dump();
  }
  for (const auto& browser : linux_backend::runningBrowsers(VirtualDesktop::shared().display())) {
    const auto profile = linux_backend::optionValue(linux_backend::commandLineOf(browser.pid), "--user-data-dir");
    EXPECT_EQ(profile.value_or("").rfind(runtime + "/mirvane-chrome-", 0), 0u) << profile.value_or("(none)");
    kill(browser.pid, SIGKILL);
  }
  for (int i = 0; i < 100 && !linux_backend::runningBrowsers(VirtualDesktop::shared().display()).empty(); ++i) std::this_thread::sleep_for(50ms);
  std::filesystem::remove_all(runtime);
}

// A TCP socket listening on this machine.
struct Listening {
  uint16_t port = 0;
  unsigned long inode = 0;
};

std::vector<Listening> listeningTcpSockets() {
  std::vector<Listening> found;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (state != "0A") continue;  // LISTEN
      found.push_back({static_cast<uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16)), inode});
    }
  }
  return found;
}

// The socket inodes that the browser's processes (the main one, renderers, helpers) hold.
std::set<unsigned long> browserSocketInodes() {
  std::set<unsigned long> inodes;
  for (const auto& process : std::filesystem::directory_iterator("/proc")) {
    const std::string name = process.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto executable = linux_backend::executablePathOf(std::stoi(name));
    if (!executable || !linux_backend::chromiumBrowserAt(*executable)) continue;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", error)) {
      const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
      if (target.rfind("socket:[", 0) == 0) inodes.insert(std::stoul(target.substr(8)));
    }
  }
  return inodes;
}

// What another account could do to the helper's browser, as bits of the probe's exit status.
enum ProbeFinding { kConnectsToKeeper = 1, kReachesDevToolsPort = 2, kListsControlFolder = 4 };

// Runs the probe as `account` in a child process; its findings.
int probeAs(uid_t uid, gid_t gid, const std::string& keeperSocket, const std::string& controlFolder,
            const std::vector<uint16_t>& ports) {
  sockaddr_un keeper{};
  keeper.sun_family = AF_UNIX;
  std::strncpy(keeper.sun_path, keeperSocket.c_str(), sizeof keeper.sun_path - 1);
  static const char kVersionQuery[] = "GET /json/version HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  const pid_t child = fork();
  if (child == 0) {
    // Only system calls from here on: the test process has threads.
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(100);
    int findings = 0;
    const int local = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(local, reinterpret_cast<sockaddr*>(&keeper), sizeof keeper) == 0) findings |= kConnectsToKeeper;
    if (open(controlFolder.c_str(), O_RDONLY | O_DIRECTORY) >= 0) findings |= kListsControlFolder;
    for (uint16_t port : ports) {
      const int tcp = socket(AF_INET, SOCK_STREAM, 0);
      timeval wait{1, 0};
      setsockopt(tcp, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) continue;
      if (write(tcp, kVersionQuery, sizeof kVersionQuery - 1) < 0) continue;
      char answer[4096];
      ssize_t length = 0, n;
      while (length < static_cast<ssize_t>(sizeof answer) - 1 &&
             (n = read(tcp, answer + length, sizeof answer - 1 - static_cast<size_t>(length))) > 0)
        length += n;
      answer[length] = 0;
      if (strstr(answer, "webSocketDebuggerUrl")) findings |= kReachesDevToolsPort;
      close(tcp);
    }
    _exit(findings);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The browser the helper starts answers this user's helpers only: nothing of it listens on a TCP
// port, and another account can neither open its control socket nor list its folder, while the helper drives
// it, a second helper alongside it too, and a later helper once the first has ended.
TEST(HelperStartedBrowserTest, NoOtherAccountReachesTheHelpersBrowser) {
  if (geteuid() != 0) GTEST_SKIP() << "making another account needs root";
  ASSERT_TRUE(linux_backend::runningBrowsers(VirtualDesktop::shared().display()).empty()) << "another browser is running";
  VirtualDesktop::shared().run({"useradd", "--system", "--no-create-home", "mirvane-probe"});
  const passwd* probe = getpwnam("mirvane-probe");
  ASSERT_NE(probe, nullptr) << "useradd made no account";
  const uid_t probeUid = probe->pw_uid;
  const gid_t probeGid = probe->pw_gid;
  char pattern[] = "/tmp/mirvane-runtime-XXXXXX";
  const std::string runtime = mkdtemp(pattern);
  // Open to every account, as /tmp is: only the helper's own folders may keep others out.
  chmod(runtime.c_str(), 0755);
  auto env = VirtualDesktop::shared().environment();
  env["XDG_RUNTIME_DIR"] = runtime;
  PageServer pages;
  {
    HelperProcess helper({"serve"}, env);
    Json first = helper.call("browser.navigate", {{"url", pages.url("controls.html")}}, 30s);
    ASSERT_TRUE(first.contains("result")) << first.dump();
    Json state;
    for (int i = 0; i < 200 && state["title"] != "Controls fixture"; ++i, std::this_thread::sleep_for(50ms))
      state = helper.call("browser.getState")["result"];
    ASSERT_EQ(state["title"], "Controls fixture") << state.dump();

    const auto browsers = linux_backend::runningBrowsers(VirtualDesktop::shared().display());
    ASSERT_EQ(browsers.size(), 1u);
    const auto& browser = browsers.front();
    EXPECT_TRUE(browser.candidatePorts.empty()) << "the browser was given a debugging port";
    // The helper's runtime folder is not this process's: the socket's place is worked out here.
    const std::string controlFolder = runtime + "/mirvane-devtools-" + std::to_string(getuid());
    const std::string keeperSocket = controlFolder + "/devtools-" + std::to_string(browser.pid);
    ASSERT_TRUE(std::filesystem::is_socket(keeperSocket)) << keeperSocket;

    // Other browsers of this machine (other desktops' tests) may listen: only this one's sockets count.
    const auto inodes = browserSocketInodes();
    std::vector<uint16_t> browserPorts;
    for (const auto& socket : listeningTcpSockets()) {
      if (!inodes.count(socket.inode)) continue;
      ADD_FAILURE() << "the browser listens on TCP port " << socket.port;
      browserPorts.push_back(socket.port);
    }
    EXPECT_FALSE(std::filesystem::exists(browser.profileFolder + "/DevToolsActivePort")) << "a debugging port was opened";
    EXPECT_EQ(probeAs(probeUid, probeGid, keeperSocket, controlFolder, browserPorts), 0)
        << "1: connects to the keeper, 2: reaches a DevTools port, 4: lists the folder";
    // The same probe as this user finds the way in: the probe itself works.
    EXPECT_EQ(probeAs(getuid(), getgid(), keeperSocket, controlFolder, {}),
              kConnectsToKeeper | kListsControlFolder);

    HelperProcess second({"serve"}, env);
    Json tabs = second.call("browser.listTabs");
    EXPECT_GE(tabs["result"]["count"].get<int>(), 1) << tabs.dump();
    Json read = helper.call("browser.getState");
    EXPECT_EQ(read["result"]["title"], "Controls fixture") << "the first helper goes on: " << read.dump();
  }
  HelperProcess later({"serve"}, env);
  Json tabs = later.call("browser.listTabs");
  EXPECT_NE(tabs.dump().find("Controls fixture"), std::string::npos) << "the browser outlives its helper: " << tabs.dump();

  for (const auto& browser : linux_backend::runningBrowsers(VirtualDesktop::shared().display())) kill(browser.pid, SIGKILL);
  for (int i = 0; i < 100 && !linux_backend::runningBrowsers(VirtualDesktop::shared().display()).empty(); ++i)
    std::this_thread::sleep_for(50ms);
  std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace mirvane::e2e
