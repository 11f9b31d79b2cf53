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

// Finds the form element a page operation acts on, after `q` (text) and `id` (a mark number or
// null) are declared: by its mark, else by the first of `fields` whose label, accessible name,
// placeholder, name or text contains q. Compared in NFC, as clicks are.
constexpr std::string_view kFindField =
    " const name = n => ((n.labels && n.labels.length ? n.labels[0].innerText : '') || n.getAttribute('aria-label')"
    " || n.getAttribute('placeholder') || n.getAttribute('name') || n.innerText || '').trim().normalize('NFC');"
    " let el = null;"
    " if (id !== null) el = deep('[data-mirvane-id=\"' + id + '\"]')[0] || null;"
    " if (!el && q) el = deep(fields).find(n => name(n).includes(q.normalize('NFC'))) || null;"
    " const about = () => ({tag: el.tagName.toLowerCase(), name: name(el).slice(0, 160), id: el.getAttribute('data-mirvane-id') || ''});"
    " const tell = (o) => { el.dispatchEvent(new Event('input', {bubbles:true})); el.dispatchEvent(new Event('change', {bubbles:true})); return o; };";

// A text field: its value is set through the element's own setter (frameworks that watch it see
// the change), the page hears input and change, and the answer reads the field back.
constexpr std::string_view kFillTail =
    " if (!el) return JSON.stringify({found:false, typed:false});"
    " const editable = el.isContentEditable;"
    " const textual = el.tagName === 'TEXTAREA' || (el.tagName === 'INPUT' &&"
    " !/^(checkbox|radio|button|submit|reset|file|image|range|color|hidden)$/i.test(el.type));"
    " if (!editable && !textual) return JSON.stringify({found:true, typed:false, ...about(), reason:'not a text field'});"
    " if (el.disabled || el.readOnly) return JSON.stringify({found:true, typed:false, ...about(), reason:'the field is disabled or read-only'});"
    " el.scrollIntoView({block:'center'}); el.focus();"
    " if (editable) el.textContent = v;"
    " else Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, v);"
    " tell();"
    " const now = editable ? el.innerText : el.value;"
    " return JSON.stringify({found:true, typed: now === v, value: now, ...about()}); })()";

// An option of a select, by its value, else its label exactly, else ignoring case, else the
// first label that contains it; the answer reads the select back.
constexpr std::string_view kSelectTail =
    " if (!el) return JSON.stringify({found:false, selected:false});"
    " if (el.tagName !== 'SELECT') return JSON.stringify({found:true, selected:false, ...about(), reason:'not a select element'});"
    " const label = o => (o.label || o.text || '').trim().normalize('NFC');"
    " const want = v.normalize('NFC'), low = want.toLowerCase(), opts = Array.from(el.options);"
    " const o = opts.find(o => o.value === v) || opts.find(o => label(o) === want)"
    " || opts.find(o => label(o).toLowerCase() === low) || opts.find(o => label(o).toLowerCase().includes(low));"
    " if (!o || o.disabled) return JSON.stringify({found:true, selected:false, ...about(),"
    " reason: o ? 'the option is disabled' : 'no such option', options: opts.slice(0, 50).map(label)});"
    " if (el.disabled) return JSON.stringify({found:true, selected:false, ...about(), reason:'the select is disabled'});"
    " el.scrollIntoView({block:'center'}); el.focus(); el.selectedIndex = o.index; tell();"
    " return JSON.stringify({found:true, selected: el.selectedIndex === o.index, value: el.value,"
    " label: el.selectedIndex >= 0 ? label(el.options[el.selectedIndex]) : '', ...about()}); })()";

constexpr std::string_view kTextFields =
    "input,textarea,[contenteditable=\"\"],[contenteditable=\"true\"],[role=\"textbox\"],select";

// Notes every key the page's window receives under a token, so that a key pressed afterwards can
// be seen arriving; the element named, if any, takes the focus first.
constexpr std::string_view kWatchKeysTail =
    " if ((q || id !== null) && !el) return JSON.stringify({found:false, watching:false});"
    " if (el) { el.scrollIntoView({block:'center'}); el.focus(); }"
    " const w = {token: v, keys: []}; window.__mirvaneKeys = w;"
    " window.addEventListener('keydown', e => { if (window.__mirvaneKeys === w) w.keys.push(e.key); }, true);"
    " const active = document.activeElement;"
    " return JSON.stringify({found:true, watching:true, focused: active ? active.tagName.toLowerCase() : ''}); })()";

}  // namespace

std::string fillJs(std::string_view text, std::optional<int64_t> markId, std::string_view value) {
  return join(kDeepHead, " const fields = '", kTextFields, "'; const q = ", jsonStringLiteral(text), "; const id = ",
              markId ? std::to_string(*markId) : std::string("null"), "; const v = ", jsonStringLiteral(value), ";",
              kFindField, kFillTail);
}

std::string selectOptionJs(std::string_view text, std::optional<int64_t> markId, std::string_view option) {
  return join(kDeepHead, " const fields = 'select'; const q = ", jsonStringLiteral(text), "; const id = ",
              markId ? std::to_string(*markId) : std::string("null"), "; const v = ", jsonStringLiteral(option), ";",
              kFindField, kSelectTail);
}

std::string watchKeysJs(std::string_view text, std::optional<int64_t> markId, std::string_view token) {
  return join(kDeepHead, " const fields = '", kTextFields, ",a,button'; const q = ", jsonStringLiteral(text),
              "; const id = ", markId ? std::to_string(*markId) : std::string("null"), "; const v = ",
              jsonStringLiteral(token), ";", kFindField, kWatchKeysTail);
}

std::string keysSeenJs(std::string_view token) {
  return join("(() => { const w = window.__mirvaneKeys;"
              " return JSON.stringify(w && w.token === ", jsonStringLiteral(token),
              " ? {sameDocument:true, keys:w.keys} : {sameDocument:false, keys:[]}); })()");
}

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
