// Chrome scripts byte for byte, built from the typed browser commands, the escaping rules, and
// how browser failures become errors.
#include "services/browser/ChromeScripts.h"

#include <gtest/gtest.h>

#include "rpc/HelperError.h"
#include "services/browser/BrowserErrors.h"

namespace mirvane {
namespace {

namespace scripts = chrome_scripts;

TEST(ChromeScriptsTest, EscapingRules) {
  EXPECT_EQ(scripts::escapeForAppleScript("a\"b\\c"), "a\\\"b\\\\c");
  EXPECT_EQ(scripts::escapeForAppleScript("line\nbreak"), "line\nbreak");
  EXPECT_EQ(scripts::jsonStringLiteral("a/b"), "\"a\\/b\"");
  EXPECT_EQ(scripts::jsonStringLiteral("q\"\\\n\t\x01é"), "\"q\\\"\\\\\\n\\t\\u0001é\"");
}

TEST(ChromeScriptsTest, ScriptTextsAreExact) {
  EXPECT_EQ(scripts::appleScript(browser_command::SetUrl{12, "http://x/?a=\"b\"&c=\\d"}),
            "tell application \"Google Chrome\"\n  set URL of (first tab of front window whose id is 12) to "
            "\"http://x/?a=\\\"b\\\"&c=\\\\d\"\n  return URL of (first tab of front window whose id is 12)\nend tell");
  EXPECT_EQ(scripts::appleScript(browser_command::ProbeTab{7}),
            "tell application \"Google Chrome\"\n  return id of (first tab of front window whose id is 7)\nend tell");
  EXPECT_EQ(scripts::appleScript(browser_command::NewTab{"about:blank"}),
            "tell application \"Google Chrome\"\n  activate\n  if (count of windows) = 0 then\n    make new window\n"
            "  end if\n  tell front window\n    set t to make new tab with properties {URL:\"about:blank\"}\n"
            "    return (id of t as text) & \"\\n\" & (URL of t as text)\n  end tell\nend tell");
  EXPECT_EQ(scripts::appleScript(browser_command::TitleAndUrl{3}),
            "tell application \"Google Chrome\"\n  set t to first tab of front window whose id is 3\n"
            "  return (title of t) & \"\\n\" & (URL of t)\nend tell");
  EXPECT_EQ(scripts::appleScript(browser_command::ReadyState{3}),
            "tell application \"Google Chrome\"\n  tell (first tab of front window whose id is 3)\n"
            "    return execute javascript \"document.readyState\"\n  end tell\nend tell");
  EXPECT_EQ(scripts::appleScript(browser_command::RunPageScript{4, "say(\"hi\\n\")", true}),
            "tell application \"Google Chrome\"\n  tell (first tab of front window whose id is 4)\n"
            "    return execute javascript \"say(\\\"hi\\\\n\\\")\"\n  end tell\nend tell");
  EXPECT_EQ(scripts::appleScript(browser_command::ListTabs{}),
            "tell application \"Google Chrome\"\n  if (count of windows) = 0 then return \"\"\n  set lines to {}\n"
            "  repeat with t in tabs of front window\n    set end of lines to ((id of t as text) & \"\\t\" & "
            "(title of t) & \"\\t\" & (URL of t))\n  end repeat\n  set AppleScript's text item delimiters to "
            "\"\\n\"\n  return lines as text\nend tell");
  EXPECT_EQ(scripts::appleScript(browser_command::SingleTab{}),
            "tell application \"Google Chrome\"\n  if (count of windows) = 0 then return \"\"\n  if (count of tabs "
            "of front window) = 1 then return id of tab 1 of front window as text\n  return \"\"\nend tell");
  // Page scripts reach into open shadow roots and same-origin frames.
  const std::string deep =
      "(() => { const roots = [document]; for (let i = 0; i < roots.length; i++) { const w = "
      "(roots[i].ownerDocument || roots[i]).createTreeWalker(roots[i], 1); for (let e = w.nextNode(); e; e = "
      "w.nextNode()) { if (e.shadowRoot) roots.push(e.shadowRoot); if (e.contentDocument) "
      "roots.push(e.contentDocument); } } const deep = s => roots.flatMap(r => Array.from(r.querySelectorAll(s)));";
  EXPECT_EQ(scripts::pageTextJs(),
            deep + " const body = ((document.body&&document.body.innerText)||'').trim(); const more = "
            "roots.slice(1).map(r => (r.body ? r.body.innerText || '' : Array.from(r.children).filter(c => "
            "!/^(STYLE|SCRIPT)$/.test(c.tagName)).map(c => c.innerText || '').join('\\n')).trim()).filter(t => t "
            "&& !body.includes(t)); return JSON.stringify({title:document.title||'',url:location.href||'',headings:"
            "deep('h1,h2,h3').map(e=>(e.innerText||'').trim()).filter(Boolean).slice(0,40),text:[body, ...more]"
            ".join('\\n')}); })()");
  EXPECT_EQ(scripts::pageStructureJs(false, 3),
            deep + " const sel = 'a,button,input,textarea,select,[role=\"button\"],[role=\"link\"],[role=\"tab\"]';"
            " const out = []; let n = 0; for (const el of deep(sel)) { const r = "
            "el.getBoundingClientRect(); const style = getComputedStyle(el); const visible = style.display !== "
            "'none' && style.visibility !== 'hidden' && r.width > 0 && r.height > 0; const inViewport = r.bottom > "
            "0 && r.right > 0 && r.top < (innerHeight||0) && r.left < (innerWidth||0); const text = (el.innerText "
            "|| el.getAttribute('aria-label') || el.getAttribute('placeholder') || '').trim().replace(/\\s+/g, ' ')"
            ".slice(0, 90); const href = el.getAttribute('href') || ''; if (!text && !href) continue; if (false && "
            "!(visible && inViewport)) continue; el.setAttribute('data-mirvane-id', String(n)); out.push({id:n, "
            "text, href, tag:el.tagName.toLowerCase(), visible, inViewport}); n++; if (n >= 3) break; } return "
            "JSON.stringify({title:document.title, url:location.href, elements:out}); })()");
  EXPECT_EQ(scripts::clickJs("Say \"hi\"\\\nnow", std::nullopt),
            deep + " const q = \"Say \\\"hi\\\"\\\\\\nnow\"; const id = null; let el = null; if (id !== null) el = "
            "deep('[data-mirvane-id=\"' + id + '\"]')[0] || null; if (!el && q) { const nodes = "
            "deep('a,button,input,textarea,select,[role=\"button\"],[role=\"link\"],[role=\"tab\"]');"
            " el = nodes.find(node => ((node.innerText || node.getAttribute('aria-label') || "
            "node.getAttribute('placeholder') || '').trim()).normalize('NFC').includes(q.normalize('NFC'))); } if (!el) return "
            "JSON.stringify({clicked:false}); el.scrollIntoView({block:'center'}); el.click(); const text = "
            "(el.innerText || el.getAttribute('aria-label') || '').trim().slice(0, 160); return "
            "JSON.stringify({clicked:true, text, id: el.getAttribute('data-mirvane-id') || ''}); })()");
}

TEST(BrowserErrorsTest, FailuresAnswerAsChromeWordsThem) {
  using Kind = BrowserFailure::Kind;
  struct Case {
    const char* name;
    BrowserFailure failure;
    HelperError::Kind kind;
    std::string message;
  } cases[] = {
      {"no control channel", {Kind::notScriptable, "", 0}, HelperError::Kind::needsPermission,
       "Not authorized to send Apple events to Google Chrome."},
      {"not running", {Kind::notRunning, "", 0}, HelperError::Kind::failed,
       "Google Chrome got an error: Application isn’t running."},
      {"no such tab", {Kind::noSuchTab, "", 9999}, HelperError::Kind::failed,
       "Google Chrome got an error: Can’t get tab id 9999 of window 1."},
      {"timed out", {Kind::timedOut, "late", 0}, HelperError::Kind::failed,
       "Google Chrome got an error: AppleEvent timed out."},
      {"connection lost", {Kind::connectionLost, "reset", 0}, HelperError::Kind::failed,
       "Google Chrome got an error: Connection is invalid."},
      {"refused", {Kind::refused, "Cannot navigate to invalid URL", 0}, HelperError::Kind::failed,
       "Google Chrome got an error: Cannot navigate to invalid URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      take(BrowserOutcome<Done>(c.failure));
      FAIL();
    } catch (const HelperError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(e.errorDescription(), c.message);
      if (c.kind == HelperError::Kind::needsPermission) {
        EXPECT_EQ(e.permission(), "Automation.GoogleChrome");
      }
    }
  }
  EXPECT_EQ(take(BrowserOutcome<std::string>(std::string("ok"))), "ok");
}

}  // namespace
}  // namespace mirvane
