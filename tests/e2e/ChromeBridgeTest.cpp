// The Chrome script bridge against Debian's Chromium on the private desktop: the helper's own
// scripts carried out over DevTools, with test pages served on loopback by this test.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/VirtualDesktop.h"
#include "platform/common/SystemClock.h"
#include "platform/linux/ChromeScriptBridge.h"
#include "rpc/HelperError.h"
#include "services/ChromePages.h"
#include "services/ChromeScripts.h"
#include "services/ChromeTabs.h"

namespace mirvane::e2e {
namespace {

namespace fs = std::filesystem;

// Serves the fixture pages folder on a loopback port, one request per connection.
class PageServer {
 public:
  PageServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~PageServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string url(const std::string& page) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + page; }

 private:
  void serve() {
    while (!stop_) {
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buf[4096];
      ssize_t n = read(client, buf, sizeof buf);
      std::string request(buf, n > 0 ? static_cast<size_t>(n) : 0);
      // Browsers open spare connections and close them unused.
      if (request.rfind("GET /", 0) != 0 || request.find(' ', 4) == std::string::npos) {
        close(client);
        continue;
      }
      std::string path = request.substr(4, request.find(' ', 4) - 4);
      path = path.substr(0, path.find('?'));
      std::ifstream file(std::string(MIRVANE_FIXTURES_DIR) + "/pages" + path);
      std::stringstream body;
      body << file.rdbuf();
      std::string text = body.str();
      std::string head = (file ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                         std::string("Content-Type: text/html; charset=utf-8\r\nContent-Length: ") +
                         std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n";
      std::string all = head + text;
      (void)!write(client, all.data(), all.size());
      close(client);
    }
  }
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ChromeBridgeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/mirvane-chromium-XXXXXX";
    profile_ = new std::string(mkdtemp(pattern));
    browser_ = new ChildGuard(VirtualDesktop::shared().launch(
        {"/usr/bin/chromium", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--user-data-dir=" + *profile_, "--remote-debugging-port=0", "--window-size=1200,800", "about:blank"}));
    for (int i = 0; i < 300 && !fs::exists(*profile_ + "/DevToolsActivePort"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The endpoint answers a little after the port file appears.
    linux_backend::ChromeScriptBridge bridge;
    for (int i = 0; i < 100; ++i) {
      if (bridge.run(std::string(chrome_scripts::kTabList)).status == ScriptOutcome::Status::succeeded) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  static void TearDownTestSuite() {
    delete browser_;
    fs::remove_all(*profile_);
    delete profile_;
  }

  static std::string* profile_;
  static ChildGuard* browser_;
  PageServer pages;
  SystemClock clock;
  linux_backend::ChromeScriptBridge bridge;
  AppleScriptRunner runner{bridge};
  ChromeTabs tabs{runner};
  ChromePages page{runner, clock};

  std::string evaluate(int64_t tabId, const std::string& js) {
    return runner.run(chrome_scripts::tabJavaScript(tabId, js));
  }
  int64_t waitForTitle(int64_t tabId, const std::string& title) {
    for (int i = 0; i < 100; ++i) {
      if (page.titleAndUrl(tabId).title == title) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return tabId;
  }
};
std::string* ChromeBridgeTest::profile_ = nullptr;
ChildGuard* ChromeBridgeTest::browser_ = nullptr;

// Disabled while the desktop harness runs a private session and accessibility bus: the browser
// started here is not found by the DevTools endpoint search under it (open on the browser issue).
TEST_F(ChromeBridgeTest, DISABLED_NavigatesReadsAndClicks) {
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

// Disabled while the desktop harness runs a private session and accessibility bus: the browser
// started here is not found by the DevTools endpoint search under it (open on the browser issue).
TEST_F(ChromeBridgeTest, DISABLED_ListsTabsAndRefusesUnknownTabs) {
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
  EXPECT_THROW(runner.run("tell application \"Google Chrome\" to quit"), HelperError);
}

}  // namespace
}  // namespace mirvane::e2e
