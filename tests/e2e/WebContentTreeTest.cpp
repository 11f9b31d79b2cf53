// Forms in web pages through the browsers' accessibility trees, as agents drive them when the
// browser methods do not reach a page: Chromium with renderer accessibility on and Firefox ESR with
// accessibility forced on, each showing a local form page with fields above and below the fold, a
// password field, a check box and buttons. The page's own script posts every focus, input, click
// and value change to the test's server: that log is the witness, never the helper's read-back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/HelperProcess.h"
#include "e2e/PageServer.h"
#include "e2e/VirtualDesktop.h"
#include "e2e/Waiting.h"

namespace mirvane::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kPage[] = "web-form.html";
constexpr char kTitle[] = "Web form fixture";

// Firefox's first start shows welcome and privacy pages in tabs of their own and asks to be the
// default browser; accessibility is forced on, as a user who needs it would set it.
constexpr char kFirefoxPrefs[] = R"(user_pref("accessibility.force_disabled", -1);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("startup.homepage_welcome_url", "");
user_pref("startup.homepage_welcome_url.additional", "");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.policy.firstRunURL", "");
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.disabledForTesting", true);
user_pref("browser.tabs.warnOnClose", false);
)";

// One browser showing the form page from a server of its own, with a throw-away profile.
struct Browser {
  std::unique_ptr<PageServer> server;
  std::string profile;
  ChildGuard process;

  ~Browser() {
    process.stop();
    std::error_code ignored;
    fs::remove_all(profile, ignored);
  }
};

class WebContentTree : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    auto& desktop = VirtualDesktop::shared();
    if (!helper_) {
      helper_ = std::make_unique<HelperProcess>(std::vector<std::string>{"serve"}, desktop.environment());
      // The helper is running and reading the accessibility bus before the browser starts, as a
      // helper serving an agent is.
      helper_->call("ax.find", {{"pid", static_cast<int>(getpid())}, {"name", "nothing"}});
    }
    // One browser at a time: the other one's window would share the title and the machine.
    if (browserName_ != GetParam()) {
      browser_.reset();
      browserName_ = GetParam();
      browser_ = start(GetParam());
    }
    ASSERT_TRUE(eventually([&] { return found(Json{{"name", "Name"}, {"controlType", "textfield"}}) == 1; }, 90s))
        << GetParam() << " did not show the form page's tree on the accessibility bus; windows:\n"
        << VirtualDesktop::shared().run({"wmctrl", "-l"});
    ASSERT_TRUE(eventually([&] { return count("ready") == 1; })) << "the page's log did not reach the server";
    mark_ = pageLog().size();
  }
  static void TearDownTestSuite() {
    browser_.reset();
    helper_.reset();
  }

  static std::unique_ptr<Browser> start(const std::string& name) {
    auto browser = std::make_unique<Browser>();
    browser->server = std::make_unique<PageServer>();
    char pattern[] = "/tmp/mirvane-web-XXXXXX";
    browser->profile = mkdtemp(pattern);
    std::string url = browser->server->url(kPage);
    auto env = VirtualDesktop::shared().environment();
    if (name == "chromium") {
      browser->process = ChildGuard::start(
          {"/usr/bin/chromium", "--no-sandbox", "--disable-gpu", "--no-first-run", "--force-renderer-accessibility",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--user-data-dir=" + browser->profile, "--window-size=1000,700", url},
          env);
    } else {
      std::ofstream(browser->profile + "/user.js") << kFirefoxPrefs;
      env["GNOME_ACCESSIBILITY"] = "1";
      env["MOZ_HEADLESS"] = "";
      browser->process = ChildGuard::start({"firefox-esr", "--no-remote", "--new-instance", "--profile",
                                            browser->profile, "-width", "1000", "-height", "700", url},
                                           env);
    }
    return browser;
  }

  static Json call(const std::string& method, Json params) {
    Json response = helper_->call(method, params, 60s);
    EXPECT_TRUE(response.contains("result")) << method << " " << response.dump();
    return response.value("result", Json::object());
  }
  // A query in the page's window, by the exact name (the browser's own controls have names such as
  // "Energy Saver is on").
  static Json q(Json params) {
    params["title"] = kTitle;
    params["matchMode"] = "exact";
    return params;
  }
  static size_t found(Json params) {
    auto r = helper_->call("ax.find", q(std::move(params)), 60s);
    return r.contains("result") ? r["result"]["elements"].size() : 0;
  }

  // The page's log in the order the page saw it (its posts may overtake each other: each line
  // carries its number).
  static std::vector<std::string> pageLog() {
    std::vector<std::pair<long, std::string>> numbered;
    for (const auto& line : browser_->server->posted()) {
      size_t space = line.find(' ');
      if (space != std::string::npos) numbered.emplace_back(std::atol(line.c_str()), line.substr(space + 1));
    }
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> lines;
    for (auto& [n, line] : numbered) lines.push_back(std::move(line));
    return lines;
  }
  // The lines the page logged since this case began.
  std::vector<std::string> sinceMark() {
    auto lines = pageLog();
    return std::vector<std::string>(lines.begin() + static_cast<long>(std::min(mark_, lines.size())), lines.end());
  }
  static size_t count(const std::string& line) {
    auto lines = pageLog();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }
  // What the page says a field holds: its last input or change.
  static std::string value(const std::string& field) {
    std::string last;
    for (const auto& line : pageLog()) {
      for (const char* kind : {"input ", "change "}) {
        std::string prefix = kind + field + "=";
        if (line.rfind(prefix, 0) == 0) last = line.substr(prefix.size());
      }
    }
    return last;
  }
  bool holds(const std::string& field, const std::string& expected) {
    bool held = eventually([&] { return value(field) == expected; }, 10s);
    EXPECT_TRUE(held) << field << " holds \"" << value(field) << "\", not \"" << expected << "\"";
    return held;
  }
  // No field but `field` saw a keystroke's input since the case began.
  void onlyTypedInto(const std::string& field) {
    for (const auto& line : sinceMark()) {
      if (line.rfind("input ", 0) == 0) {
        EXPECT_EQ(line.rfind("input " + field + "=", 0), 0u) << line;
      }
    }
  }
  void newMark() { mark_ = pageLog().size(); }

  static inline std::unique_ptr<HelperProcess> helper_;
  static inline std::unique_ptr<Browser> browser_;
  static inline std::string browserName_;
  size_t mark_ = 0;
};

// ax.type into fields above the fold, then into the password field far below it, then into a
// field the page has meanwhile scrolled out of view: the text lands whole, once, and only in the
// field named; a password field's text is checked by its length, the part of it that shows.
TEST_P(WebContentTree, TypesIntoTheFieldNamedAboveAndBelowTheFold) {
  auto name = call("ax.type", q({{"name", "Name"}, {"controlType", "textfield"}, {"text", "Ada Lovelace"}}));
  EXPECT_EQ(name["success"], true) << name.dump();
  holds("name", "Ada Lovelace");
  onlyTypedInto("name");

  newMark();
  auto password = call("ax.type", q({{"name", "Password"}, {"controlType", "textfield"}, {"text", "s3cret-7"}}));
  EXPECT_EQ(password["success"], true) << password.dump();
  EXPECT_EQ(password["value"], nullptr) << "a password field's text is never echoed";
  holds("password", "s3cret-7");
  onlyTypedInto("password");
  auto lines = sinceMark();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "focus password"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "change remember=true"), lines.end()) << "the check box was toggled";

  newMark();
  auto notes = call("ax.type", q({{"name", "Notes"}, {"controlType", "textfield"}, {"text", "first line"}}));
  EXPECT_EQ(notes["success"], true) << notes.dump();
  holds("notes", "first line");
  onlyTypedInto("notes");
  EXPECT_EQ(value("password"), "s3cret-7");
  EXPECT_EQ(value("name"), "Ada Lovelace");
}

// The check box and the buttons are pressed by the browsers' own actions ("check", "press"), not
// with the mouse, the first time, wherever the page has scrolled them: each press once.
TEST_P(WebContentTree, PressesControlsBelowAndAboveTheFoldOnce) {
  bool checked = value("remember") == "true";
  auto box = call("ax.click", q({{"name", "Remember me"}, {"controlType", "checkbox"}}));
  EXPECT_EQ(box["success"], true) << box.dump();
  EXPECT_EQ(box["method"], "axPress") << box.dump();
  std::string toggled = std::string("change remember=") + (checked ? "false" : "true");
  EXPECT_TRUE(eventually([&] { return count(toggled) > 0; }, 10s)) << "the page saw no change of the check box";

  newMark();
  auto send = call("ax.click", q({{"name", "Send"}, {"controlType", "button"}}));
  EXPECT_EQ(send["success"], true) << send.dump();
  EXPECT_EQ(send["method"], "axPress");
  auto save = call("ax.click", q({{"name", "Save"}, {"controlType", "button"}}));
  EXPECT_EQ(save["success"], true) << save.dump();
  EXPECT_EQ(save["method"], "axPress");
  EXPECT_TRUE(eventually([&] {
    auto lines = sinceMark();
    return std::count(lines.begin(), lines.end(), "click save") == 1;
  }, 10s));
  auto lines = sinceMark();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "click send"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "click save"), 1);
  for (const auto& line : lines) EXPECT_NE(line.rfind("change remember", 0), 0u) << "the check box was toggled again";
}

// keyboard.type into the focused field reads back once the page's text has arrived: the browser
// shows keystrokes a moment after they are sent, and an early read would answer "mismatch" for
// text that landed once, inviting a second copy.
TEST_P(WebContentTree, KeyboardTypeReadsBackTextThatArrivedOnce) {
  // ax.type leaves the field focused.
  auto focus = call("ax.type", q({{"name", "Notes"}, {"controlType", "textfield"}, {"text", "start"}}));
  ASSERT_EQ(focus["success"], true) << focus.dump();
  ASSERT_TRUE(eventually([&] { return value("notes").find("start") != std::string::npos; }, 10s));
  std::string before = value("notes");
  const std::string typed = " and more";
  auto typing = call("keyboard.type", {{"text", typed}, {"method", "keys"}});
  EXPECT_EQ(typing["ok"], true) << typing.dump();
  EXPECT_EQ(typing["reason"], "ax_value") << typing.dump();
  // The page holds what it held with the text inserted once, wherever the click left the caret.
  ASSERT_TRUE(eventually([&] { return value("notes").size() == before.size() + typed.size(); }, 10s)) << value("notes");
  std::string after = value("notes");
  size_t at = after.find(typed);
  ASSERT_NE(at, std::string::npos) << after;
  EXPECT_EQ(after.substr(0, at) + after.substr(at + typed.size()), before);
  onlyTypedInto("notes");
}

INSTANTIATE_TEST_SUITE_P(Browsers, WebContentTree, ::testing::Values("chromium", "firefox"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace mirvane::e2e
