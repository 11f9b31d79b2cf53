#pragma once
// Every script the helper can send to Google Chrome, as the pieces it stores, and the two
// escaping rules with which callers' texts are spliced between them. The browser service builds
// its scripts only from here; the Linux script bridge recognises them by the same pieces.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::chrome_scripts {

// ---- AppleScript texts ----

// Set-URL: head, tab id, kSetUrlTo, escaped URL, kSetUrlReturn, tab id, kSetUrlTail.
inline constexpr std::string_view kSetUrlHead =
    "tell application \"Google Chrome\"\n  set URL of (first tab of front window whose id is ";
inline constexpr std::string_view kSetUrlTo = ") to \"";
inline constexpr std::string_view kSetUrlReturn = "\"\n  return URL of (first tab of front window whose id is ";
inline constexpr std::string_view kSetUrlTail = ")\nend tell";

// Tab-id probe: head, tab id, tail.
inline constexpr std::string_view kTabIdHead =
    "tell application \"Google Chrome\"\n  return id of (first tab of front window whose id is ";
inline constexpr std::string_view kTabIdTail = ")\nend tell";

// New tab: head, escaped URL, tail. Answers the new tab's id and URL on two lines.
inline constexpr std::string_view kNewTabHead =
    "tell application \"Google Chrome\"\n  activate\n  if (count of windows) = 0 then\n    make new window\n"
    "  end if\n  tell front window\n    set t to make new tab with properties {URL:\"";
inline constexpr std::string_view kNewTabTail =
    "\"}\n    return (id of t as text) & \"\\n\" & (URL of t as text)\n  end tell\nend tell";

// Tab list: one line per tab of the front window, id, title and URL separated by tabs.
inline constexpr std::string_view kTabList =
    "tell application \"Google Chrome\"\n  if (count of windows) = 0 then return \"\"\n  set lines to {}\n"
    "  repeat with t in tabs of front window\n"
    "    set end of lines to ((id of t as text) & \"\\t\" & (title of t) & \"\\t\" & (URL of t))\n  end repeat\n"
    "  set AppleScript's text item delimiters to \"\\n\"\n  return lines as text\nend tell";

// Single tab: the id of the front window's only tab, or "".
inline constexpr std::string_view kSingleTab =
    "tell application \"Google Chrome\"\n  if (count of windows) = 0 then return \"\"\n"
    "  if (count of tabs of front window) = 1 then return id of tab 1 of front window as text\n"
    "  return \"\"\nend tell";

// Title and URL: head, tab id, tail. Answers the title and the URL on two lines.
inline constexpr std::string_view kTitleUrlHead =
    "tell application \"Google Chrome\"\n  set t to first tab of front window whose id is ";
inline constexpr std::string_view kTitleUrlTail = "\n  return (title of t) & \"\\n\" & (URL of t)\nend tell";

// Tab JavaScript: head, tab id, kTabJsMiddle, escaped JavaScript, kTabJsTail.
inline constexpr std::string_view kTabJsHead =
    "tell application \"Google Chrome\"\n  tell (first tab of front window whose id is ";
inline constexpr std::string_view kTabJsMiddle = ")\n    return execute javascript \"";
inline constexpr std::string_view kTabJsTail = "\"\n  end tell\nend tell";

// Ready state: kTabJsHead, tab id, tail.
inline constexpr std::string_view kReadyStateTail =
    ")\n    return execute javascript \"document.readyState\"\n  end tell\nend tell";

// ---- JavaScript texts run in a tab ----

inline constexpr std::string_view kPageTextJs =
    "JSON.stringify({title:document.title||'',url:location.href||'',headings:Array.from(document.querySelectorAll("
    "'h1,h2,h3')).map(e=>(e.innerText||'').trim()).filter(Boolean).slice(0,40),text:((document.body&&document.body."
    "innerText)||'').trim()})";

// Page structure: head, true or false (content only), kStructureMiddle, the result cap, kStructureTail.
inline constexpr std::string_view kStructureHead =
    "(() => { const sel = 'a,button,input,textarea,select,[role=\"button\"],[role=\"link\"],[role=\"tab\"]';"
    " const out = []; let n = 0;"
    " for (const el of document.querySelectorAll(sel)) { const r = el.getBoundingClientRect();"
    " const style = getComputedStyle(el);"
    " const visible = style.display !== 'none' && style.visibility !== 'hidden' && r.width > 0 && r.height > 0;"
    " const inViewport = r.bottom > 0 && r.right > 0 && r.top < (innerHeight||0) && r.left < (innerWidth||0);"
    " const text = (el.innerText || el.getAttribute('aria-label') || el.getAttribute('placeholder') || '').trim()"
    ".replace(/\\s+/g, ' ').slice(0, 90);"
    " const href = el.getAttribute('href') || '';"
    " if (!text && !href) continue;"
    " if (";
inline constexpr std::string_view kStructureMiddle =
    " && !(visible && inViewport)) continue;"
    " el.setAttribute('data-mirvane-id', String(n));"
    " out.push({id:n, text, href, tag:el.tagName.toLowerCase(), visible, inViewport});"
    " n++;"
    " if (n >= ";
inline constexpr std::string_view kStructureTail =
    ") break; } return JSON.stringify({title:document.title, url:location.href, elements:out}); })()";

// Page click: head, the text as a JSON literal, kClickId, the mark number or null, kClickTail.
inline constexpr std::string_view kClickHead = "(() => { const q = ";
inline constexpr std::string_view kClickId = "; const id = ";
inline constexpr std::string_view kClickTail =
    "; let el = null;"
    " if (id !== null) el = document.querySelector('[data-mirvane-id=\"' + id + '\"]');"
    " if (!el && q) {"
    " const nodes = Array.from(document.querySelectorAll('a,button,input,textarea,select,[role=\"button\"],"
    "[role=\"link\"],[role=\"tab\"]'));"
    " el = nodes.find(node => ((node.innerText || node.getAttribute('aria-label') || "
    "node.getAttribute('placeholder') || '').trim()).includes(q)); }"
    " if (!el) return JSON.stringify({clicked:false});"
    " el.scrollIntoView({block:'center'});"
    " el.click();"
    " const text = (el.innerText || el.getAttribute('aria-label') || '').trim().slice(0, 160);"
    " return JSON.stringify({clicked:true, text, id: el.getAttribute('data-mirvane-id') || ''}); })()";

// ---- Escaping ----

// For a text placed between double quotes in a script: backslashes doubled first, then each
// quotation mark preceded by a backslash. Line breaks stay as they are.
std::string escapeForAppleScript(std::string_view text);
// The text as a JSON string literal with its quotes, escaped as the platform's JSON writer does
// it (the solidus included, non-ASCII left as it is).
std::string jsonStringLiteral(std::string_view text);

// ---- Whole scripts ----

std::string setUrl(int64_t tabId, std::string_view url);
std::string tabIdProbe(int64_t tabId);
std::string newTab(std::string_view url);
std::string titleAndUrl(int64_t tabId);
std::string readyState(int64_t tabId);
std::string tabJavaScript(int64_t tabId, std::string_view javaScript);
std::string pageStructureJs(bool contentOnly, int64_t maxResults);
// `markId` nothing means the JavaScript value null.
std::string clickJs(std::string_view text, std::optional<int64_t> markId);

}  // namespace mirvane::chrome_scripts
