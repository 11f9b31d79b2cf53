#include "services/browser/ChromeScripts.h"

#include <cstdio>

namespace mirvane::chrome_scripts {
namespace {

template <typename... Parts>
std::string join(const Parts&... parts) {
  std::string out;
  (out.append(parts), ...);
  return out;
}

std::string id(int64_t tabId) { return std::to_string(tabId); }

constexpr std::string_view kTell = "tell application \"Google Chrome\"\n";
constexpr std::string_view kTabOfFrontWindow = "first tab of front window whose id is ";
// The tab JavaScript script: kTabJsHead, tab id, kTabJsMiddle, escaped JavaScript, kTabJsTail.
constexpr std::string_view kTabJsHead = "tell application \"Google Chrome\"\n  tell (first tab of front window whose id is ";
constexpr std::string_view kTabJsMiddle = ")\n    return execute javascript \"";
constexpr std::string_view kTabJsTail = "\"\n  end tell\nend tell";

// Opens a page script: `roots` are the document, every open shadow root and every same-origin
// frame's document (a cross-origin frame has none to give); `deep(selector)` queries them all,
// the document first. The roots are found by walking each one's elements in document order: on a
// page of 50,000 elements a walker takes a third of the time of a list of all of them.
constexpr std::string_view kDeepHead =
    "(() => { const roots = [document];"
    " for (let i = 0; i < roots.length; i++) {"
    " const w = (roots[i].ownerDocument || roots[i]).createTreeWalker(roots[i], 1);"
    " for (let e = w.nextNode(); e; e = w.nextNode()) {"
    " if (e.shadowRoot) roots.push(e.shadowRoot); if (e.contentDocument) roots.push(e.contentDocument); } }"
    " const deep = s => roots.flatMap(r => Array.from(r.querySelectorAll(s)));";

// The text of the shadow roots and frames is added after the body's, unless the body's rendered
// text holds it already; a shadow root's style and script elements are not text.
constexpr std::string_view kPageTextTail =
    " const body = ((document.body&&document.body.innerText)||'').trim();"
    " const more = roots.slice(1).map(r => (r.body ? r.body.innerText || '' : Array.from(r.children)"
    ".filter(c => !/^(STYLE|SCRIPT)$/.test(c.tagName)).map(c => c.innerText || '').join('\\n')).trim())"
    ".filter(t => t && !body.includes(t));"
    " return JSON.stringify({title:document.title||'',url:location.href||'',headings:deep('h1,h2,h3')"
    ".map(e=>(e.innerText||'').trim()).filter(Boolean).slice(0,40),text:[body, ...more].join('\\n')}); })()";

constexpr std::string_view kStructureHead =
    " const sel = 'a,button,input,textarea,select,[role=\"button\"],[role=\"link\"],[role=\"tab\"]';"
    " const out = []; let n = 0;"
    " for (const el of deep(sel)) { const r = el.getBoundingClientRect();"
    " const style = getComputedStyle(el);"
    " const visible = style.display !== 'none' && style.visibility !== 'hidden' && r.width > 0 && r.height > 0;"
    " const inViewport = r.bottom > 0 && r.right > 0 && r.top < (innerHeight||0) && r.left < (innerWidth||0);"
    " const text = (el.innerText || el.getAttribute('aria-label') || el.getAttribute('placeholder') || '').trim()"
    ".replace(/\\s+/g, ' ').slice(0, 90);"
    " const href = el.getAttribute('href') || '';"
    " if (!text && !href) continue;"
    " if (";
constexpr std::string_view kStructureMiddle =
    " && !(visible && inViewport)) continue;"
    " el.setAttribute('data-mirvane-id', String(n));"
    " out.push({id:n, text, href, tag:el.tagName.toLowerCase(), visible, inViewport});"
    " n++;"
    " if (n >= ";
constexpr std::string_view kStructureTail =
    ") break; } return JSON.stringify({title:document.title, url:location.href, elements:out}); })()";

// Texts are compared in NFC on both sides: answers reach the agent in NFC whatever form the page
// wrote them in, and each one must work as a query.
constexpr std::string_view kClickHead = " const q = ";
constexpr std::string_view kClickId = "; const id = ";
constexpr std::string_view kClickTail =
    "; let el = null;"
    " if (id !== null) el = deep('[data-mirvane-id=\"' + id + '\"]')[0] || null;"
    " if (!el && q) {"
    " const nodes = deep('a,button,input,textarea,select,[role=\"button\"],[role=\"link\"],[role=\"tab\"]');"
    " el = nodes.find(node => ((node.innerText || node.getAttribute('aria-label') || "
    "node.getAttribute('placeholder') || '').trim()).normalize('NFC').includes(q.normalize('NFC'))); }"
    " if (!el) return JSON.stringify({clicked:false});"
    " el.scrollIntoView({block:'center'});"
    " el.click();"
    " const text = (el.innerText || el.getAttribute('aria-label') || '').trim().slice(0, 160);"
    " return JSON.stringify({clicked:true, text, id: el.getAttribute('data-mirvane-id') || ''}); })()";

}  // namespace

std::string pageTextJs() { return join(kDeepHead, kPageTextTail); }

std::string pageStructureJs(bool contentOnly, int64_t maxResults) {
  return join(kDeepHead, kStructureHead, std::string_view(contentOnly ? "true" : "false"), kStructureMiddle,
              std::to_string(maxResults), kStructureTail);
}

std::string clickJs(std::string_view text, std::optional<int64_t> markId) {
  return join(kDeepHead, kClickHead, jsonStringLiteral(text), kClickId,
              markId ? std::to_string(*markId) : std::string("null"), kClickTail);
}

std::string appleScript(const browser_command::SetUrl& command) {
  return join(kTell, "  set URL of (", kTabOfFrontWindow, id(command.tabId), ") to \"",
              escapeForAppleScript(command.url), "\"\n  return URL of (", kTabOfFrontWindow, id(command.tabId),
              ")\nend tell");
}

std::string appleScript(const browser_command::ProbeTab& command) {
  return join(kTell, "  return id of (", kTabOfFrontWindow, id(command.tabId), ")\nend tell");
}

std::string appleScript(const browser_command::NewTab& command) {
  return join(kTell,
              "  activate\n  if (count of windows) = 0 then\n    make new window\n  end if\n  tell front window\n"
              "    set t to make new tab with properties {URL:\"",
              escapeForAppleScript(command.url),
              "\"}\n    return (id of t as text) & \"\\n\" & (URL of t as text)\n  end tell\nend tell");
}

std::string appleScript(const browser_command::ListTabs&) {
  return join(kTell,
              "  if (count of windows) = 0 then return \"\"\n  set lines to {}\n"
              "  repeat with t in tabs of front window\n"
              "    set end of lines to ((id of t as text) & \"\\t\" & (title of t) & \"\\t\" & (URL of t))\n"
              "  end repeat\n  set AppleScript's text item delimiters to \"\\n\"\n  return lines as text\nend tell");
}

std::string appleScript(const browser_command::SingleTab&) {
  return join(kTell,
              "  if (count of windows) = 0 then return \"\"\n"
              "  if (count of tabs of front window) = 1 then return id of tab 1 of front window as text\n"
              "  return \"\"\nend tell");
}

std::string appleScript(const browser_command::TitleAndUrl& command) {
  return join(kTell, "  set t to ", kTabOfFrontWindow, id(command.tabId),
              "\n  return (title of t) & \"\\n\" & (URL of t)\nend tell");
}

std::string appleScript(const browser_command::ReadyState& command) {
  return join(kTabJsHead, id(command.tabId), ")\n    return execute javascript \"document.readyState\"\n  end tell\nend tell");
}

std::string appleScript(const browser_command::RunPageScript& command) {
  return join(kTabJsHead, id(command.tabId), kTabJsMiddle, escapeForAppleScript(command.javaScript), kTabJsTail);
}

std::string escapeForAppleScript(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  // One pass does both steps in their order: a backslash never turns into a quote, nor back.
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string jsonStringLiteral(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace mirvane::chrome_scripts
