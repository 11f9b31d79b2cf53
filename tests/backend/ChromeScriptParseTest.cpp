// The script bridge recognises exactly the helper's own Chrome scripts, built by the same pieces,
// and gets back the tab and the caller's text unescaped, however hostile that text is.
#include <gtest/gtest.h>

#include "platform/common/ChromeScripts.h"
#include "platform/linux/browser/ChromeScriptBridge.h"

namespace mirvane::linux_backend {
namespace {

namespace scripts = chrome_scripts;
using Kind = ChromeCommand::Kind;

// Texts that break naive parsing: quotes, backslashes (alone and before quotes), line breaks,
// the pieces' own words, braces and non-ASCII.
const std::string kHostile[] = {
    "",
    "https://example.com/?q=\"a\\b\"&x=\\\"",
    "line one\nline two\n",
    "\")\n  end tell\nend tell",
    "{URL:\"x\"} & \"\\n\" & (URL of t as text)",
    "h\xC3\xA9llo \xF0\x9F\x98\x80 \\\\\\",
};

TEST(ChromeScriptParse, EachScriptOfTheHelperGivesItsCommand) {
  const struct {
    std::string script;
    Kind kind;
    int64_t tabId;
    std::string text;
  } cases[] = {
      {scripts::tabIdProbe(7), Kind::tabIdProbe, 7, ""},
      {scripts::titleAndUrl(123456789012), Kind::titleAndUrl, 123456789012, ""},
      {scripts::readyState(42), Kind::readyState, 42, ""},
      {std::string(scripts::kTabList), Kind::tabList, 0, ""},
      {std::string(scripts::kSingleTab), Kind::singleTab, 0, ""},
      {scripts::tabJavaScript(3, scripts::kPageTextJs), Kind::executeJavaScript, 3, std::string(scripts::kPageTextJs)},
      {scripts::tabJavaScript(3, scripts::pageStructureJs(true, 80)), Kind::executeJavaScript, 3,
       scripts::pageStructureJs(true, 80)},
      {scripts::tabJavaScript(-5, scripts::clickJs("Sa\"ve\\\n", 9)), Kind::executeJavaScript, -5,
       scripts::clickJs("Sa\"ve\\\n", 9)},
  };
  for (const auto& c : cases) {
    auto command = parseChromeScript(c.script);
    ASSERT_TRUE(command.has_value()) << c.script;
    EXPECT_EQ(command->kind, c.kind) << c.script;
    EXPECT_EQ(command->tabId, c.tabId) << c.script;
    EXPECT_EQ(command->text, c.text) << c.script;
  }
}

TEST(ChromeScriptParse, CallersTextsComeBackUnescaped) {
  for (const auto& text : kHostile) {
    auto setUrl = parseChromeScript(scripts::setUrl(11, text));
    ASSERT_TRUE(setUrl.has_value()) << text;
    EXPECT_EQ(setUrl->kind, Kind::setUrl);
    EXPECT_EQ(setUrl->tabId, 11);
    EXPECT_EQ(setUrl->text, text);

    auto newTab = parseChromeScript(scripts::newTab(text));
    ASSERT_TRUE(newTab.has_value()) << text;
    EXPECT_EQ(newTab->kind, Kind::newTab);
    EXPECT_EQ(newTab->text, text);

    auto javaScript = parseChromeScript(scripts::tabJavaScript(2, text));
    ASSERT_TRUE(javaScript.has_value()) << text;
    EXPECT_EQ(javaScript->text, text);
  }
}

TEST(ChromeScriptParse, AnythingElseIsNoScriptOfOurs) {
  const std::string setUrl = scripts::setUrl(4, "https://a.test/");
  const std::string javaScript = scripts::tabJavaScript(4, "1+1");
  const std::string others[] = {
      "",
      "tell application \"Google Chrome\" to quit",
      setUrl.substr(0, setUrl.size() - 1),                       // cut short
      setUrl + "\nactivate",                                     // something after it
      std::string(scripts::kSetUrlHead) + "4" + std::string(scripts::kSetUrlTo) + "x" +
          std::string(scripts::kSetUrlReturn) + "5" + std::string(scripts::kSetUrlTail),  // the ids differ
      std::string(scripts::kSetUrlHead) + "4" + std::string(scripts::kSetUrlTo) + "unterminated",
      // A JavaScript text spliced in without escaping ends the literal early.
      std::string(scripts::kTabJsHead) + "4" + std::string(scripts::kTabJsMiddle) + "a\"b" +
          std::string(scripts::kTabJsTail),
      std::string(scripts::kTabJsHead) + "four" + std::string(scripts::kReadyStateTail),  // no number
      scripts::tabIdProbe(4) + " ",
      std::string(scripts::kTabList) + "\n",
      javaScript.substr(1),
  };
  for (const auto& script : others) EXPECT_FALSE(parseChromeScript(script).has_value()) << script;
}

}  // namespace
}  // namespace mirvane::linux_backend
