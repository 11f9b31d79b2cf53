#include "router/HelperRouter.h"

#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "router/MethodTable.h"
#include "rpc/HelperError.h"
#include "services/PlatformFaults.h"
#include "services/TextDelivery.h"

namespace mirvane {
namespace {

using P = ParamSpec;
using T = ParamType;

// The answer of operations that only post events: they do not verify the effect.
Json ok() { return Json{{"ok", true}}; }

// The window lookup criteria shared by the window methods, then the method's own members.
std::vector<ParamSpec> windowLookup(std::vector<ParamSpec> extra = {}) {
  std::vector<ParamSpec> params = {
      P{"handle", T::integer, "window handle from window_list; looked up first"},
      P{"pid", T::integer, "process id; looked up when no handle is given"},
      P{"title", T::string, "part of the window title, case-insensitive; looked up last"},
  };
  params.insert(params.end(), extra.begin(), extra.end());
  return params;
}

WindowLookup windowLookupOf(const MethodArgs& a) {
  auto handle = a.optionalInteger("handle");
  auto pid = a.optionalInteger("pid");
  return WindowLookup{handle, pid, a.optionalString("title")};
}

// The element query shared by the accessibility element methods, then the method's own members.
std::vector<ParamSpec> elementQuery(std::vector<ParamSpec> extra = {}) {
  std::vector<ParamSpec> params = {
      P{"handle", T::integer, "window handle to search in (window_list)"},
      P{"pid", T::integer, "process to search in"},
      P{"title", T::string, "part of the title of the window to search in"},
      P{"name", T::string, "text the element's name must match, case-insensitive; empty matches every name", ""},
      P{"matchMode", T::string, "how name is compared", "contains", false, {"contains", "exact", "startswith"}},
      P{"controlType", T::string, "wanted role, such as button or text_field: matches the roles that contain it (AXButton, AXPopUpButton), ignoring case, blanks and underscores"},
      P{"automationId", T::string, "wanted identifier, compared exactly"},
      P{"maxResults", T::integer, "the most matches collected", 50},
  };
  params.insert(params.end(), extra.begin(), extra.end());
  return params;
}

// The element query as the element methods' rows declare it.
ElementQuery elementQueryOf(const MethodArgs& a) {
  return ElementQuery{a.optionalInteger("handle"),    a.optionalInteger("pid"),
                      a.optionalString("title"),      a.stringOr("name"),
                      a.stringOr("matchMode"),        a.optionalString("controlType"),
                      a.optionalString("automationId"), a.integer("maxResults")};
}

// Which of several matches an element action acts on.
const ParamSpec kMatchIndex{"index", T::integer, "which match to act on, from 0, when several match"};

// Every browser method may name the browser process; the page methods may name the tab.
std::vector<ParamSpec> browserParams(std::vector<ParamSpec> extra = {}) {
  std::vector<ParamSpec> params = {P{"pid", T::integer, "browser process to drive; the running one when left out"}};
  params.insert(params.end(), extra.begin(), extra.end());
  return params;
}
// The form element a page operation acts on.
const ParamSpec kFormId{"id", T::integer, "the element's number from browser_get_page_structure"};
const ParamSpec kFormField{"field", T::string, "the element's label, placeholder or name, or part of it; id or this is needed"};
const ParamSpec kTargetId{"targetId", T::string, "tab id from browser_list_tabs or browser_navigate; the agent's tab when left out"};

const std::string_view kKeyNames =
    "key name: a-z, 0-9, punctuation (comma, period, slash, minus, equal, quote, semicolon, grave, leftbracket, "
    "rightbracket, backslash), return, tab, space, delete, escape, left, right, up, down, f1-f12, command, shift, "
    "option, control, capslock";

// The method table: one row per JSON-RPC name, in the order the helper's protocol lists them.
// Each row reads every member it declares, once, into its service's typed arguments.
std::vector<MethodSpec> buildTable() {
  return {
      {"hello", "Protocol version, name and platform of the helper.", Effect::reads, {},
       [](HelperRouter&, const MethodArgs&) -> Json {
         return Json{{"protocolVersion", 1}, {"name", "MirvaneMacHelper"}, {"platform", "macos"}};
       }},
      {"capabilities.get", "What the helper can do and which permissions it has.", Effect::reads, {},
       [](HelperRouter& r, const MethodArgs&) -> Json {
         Json answer = PermissionService::capabilities(r.permissions.status());
         answer["backend"] = r.platform.backend;
         return answer;
       }},
      {"permissions.status", "The status of each permission the helper needs.", Effect::reads, {},
       [](HelperRouter& r, const MethodArgs&) -> Json { return r.permissions.status(); }},
      {"permissions.request", "Asks the system for the missing permissions.", Effect::changes, {},
       [](HelperRouter& r, const MethodArgs&) -> Json { return r.permissions.request(); }},
      {"mouse.getPosition", "The pointer position in screen points.", Effect::reads, {},
       [](HelperRouter& r, const MethodArgs&) -> Json { return r.input.mousePosition().toJson(); }},
      {"mouse.move", "Moves the pointer to a screen point, eased or instantly.", Effect::changes,
       {P{"x", T::integer, "target x in screen points", 0},
        P{"y", T::integer, "target y in screen points", 0},
        P{"smooth", T::boolean, "move along an eased path instead of jumping", true},
        P{"durationMs", T::integer, "length of an eased move; 0 picks 300 to 1000 ms by distance", 0}},
       [](HelperRouter& r, const MethodArgs& a) -> Json { 
         r.input.mouseMove(PointerMove{a.integer("x"), a.integer("y"), a.boolean("smooth"), a.integer("durationMs")});
         return ok();
       }},
      {"mouse.click", "Clicks, presses, releases or double-clicks a mouse button, after an eased move to x, y when both are given.",
       Effect::destroys,
       {P{"x", T::integer, "screen x to move to first (needs y too)"},
        P{"y", T::integer, "screen y to move to first (needs x too)"},
        P{"button", T::string, "mouse button", "left", false, {"left", "right"}},
        P{"action", T::string, "what the button does", "click", false, {"click", "doubleclick", "down", "up"}}},
       [](HelperRouter& r, const MethodArgs& a) -> Json { 
         r.input.mouseClick(ButtonClick{a.optionalInteger("x"), a.optionalInteger("y"), a.stringOr("button"),
                                        a.stringOr("action")});
         return ok();
       }},
      {"mouse.drag", "Presses the left button at one point, moves to another and releases it.", Effect::destroys,
       {P{"fromX", T::integer, "start x in screen points", 0},
        P{"fromY", T::integer, "start y in screen points", 0},
        P{"toX", T::integer, "end x in screen points", 0},
        P{"toY", T::integer, "end y in screen points", 0},
        P{"durationMs", T::integer, "length of the drag (at least 50)", 300}},
       [](HelperRouter& r, const MethodArgs& a) -> Json { 
         r.input.mouseDrag(PointerDrag{a.integer("fromX"), a.integer("fromY"), a.integer("toX"), a.integer("toY"),
                                       a.integer("durationMs")});
         return ok();
       }},
      {"mouse.scroll", "Turns the scroll wheel, at x, y when both are given.", Effect::changes,
       {P{"x", T::integer, "screen x to move to first (needs y too)"},
        P{"y", T::integer, "screen y to move to first (needs x too)"},
        P{"delta", T::integer, "lines to scroll: positive up, negative down", 0}},
       [](HelperRouter& r, const MethodArgs& a) -> Json { 
         r.input.mouseScroll(WheelScroll{a.optionalInteger("x"), a.optionalInteger("y"), a.integer("delta")});
         return ok();
       }},
      {"keyboard.keyDown", "Presses one key without releasing it.", Effect::destroys,
       {P{"key", T::string, kKeyNames, nullptr, true}},
       [](HelperRouter& r, const MethodArgs& a) -> Json { r.input.keyEvent(a.string("key"), true); return ok(); }},
      {"keyboard.keyUp", "Releases one key.", Effect::destroys,
       {P{"key", T::string, kKeyNames, nullptr, true}},
       [](HelperRouter& r, const MethodArgs& a) -> Json { r.input.keyEvent(a.string("key"), false); return ok(); }},
      {"keyboard.press", "Presses and releases one key.", Effect::destroys,
       {P{"key", T::string, kKeyNames, nullptr, true}},
       [](HelperRouter& r, const MethodArgs& a) -> Json { return r.input.keyPress(a.string("key")); }},
      {"keyboard.hotkey", "Presses a chord of modifiers and one key, such as Command+A (Command acts as Control on Linux).",
       Effect::destroys,
       {P{"keys", T::string, "modifiers (command, cmd, control, ctrl, option, alt, shift) and one key name joined by +",
          nullptr, true}},
       [](HelperRouter& r, const MethodArgs& a) -> Json { r.input.hotkey(a.string("keys")); return ok(); }},
      {"keyboard.type", "Types text into the focused field and reads the field back to prove where it landed.",
       Effect::destroys,
       {P{"text", T::string, "the text to type", nullptr, true},
        P{"delayMs", T::integer, "extra pause after each character when typing keystrokes", 0},
        P{"method", T::string, "how the text is delivered; auto tries the suitable ones in turn", "auto", false,
          {"auto", "set_value", "keys", "paste"}},
        P{"replace", T::boolean, "replace the field's content instead of inserting at the caret", false}},
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto text = a.string("text");
         auto delayMs = a.integer("delayMs");
         auto method = a.stringOr("method");
         return TextDelivery(r.platform).typeText(text, delayMs, method, a.boolean("replace"));
       }},
      {"observation.snapshot",
       "Front application, focused element, and change hashes of the accessibility tree, the window list and, around x, y, the pixels.",
       Effect::reads,
       {P{"x", T::integer, "screen x of the pixel probe (needs y too)"},
        P{"y", T::integer, "screen y of the pixel probe (needs x too)"}},
       [](HelperRouter& r, const MethodArgs& a) -> Json { 
         auto x = a.optionalInteger("x");
         return r.accessibility.snapshot(x, a.optionalInteger("y"));
       }},
      {"keyboard.paste", "Puts text on the clipboard when given, then presses Command+V.", Effect::destroys,
       {P{"text", T::string, "text to put on the clipboard first; the clipboard as it is when left out"}},
       [](HelperRouter& r, const MethodArgs& a) -> Json { r.clipboard.paste(a.optionalString("text")); return ok(); }},
      {"keyboard.getState", "Whether Caps Lock and secure input are on.", Effect::reads, {},
       [](HelperRouter& r, const MethodArgs&) -> Json { return r.input.keyboardState(); }},
      {"keyboard.syncCaps", "Brings Caps Lock to the wanted state.", Effect::changes,
       {P{"enabled", T::boolean, "whether Caps Lock should be on", false}},
       [](HelperRouter& r, const MethodArgs& a) -> Json { r.input.syncCaps(a.boolean("enabled")); return ok(); }},
      {"keyboard.syncHangul", "Best-effort note about the Korean input source; switches nothing.", Effect::reads,
       {P{"korean", T::boolean, "whether Korean input is wanted", false}},
       [](HelperRouter&, const MethodArgs& a) -> Json {
         // Input-method switching is left to the user: this only echoes the wish.
         return Json{{"ok", true}, {"korean", a.boolean("korean")}, {"note", "best-effort"}};
       }},
      {"clipboard.setText", "Replaces the clipboard's text.", Effect::destroys,
       {P{"text", T::string, "the new clipboard text", nullptr, true}},
       [](HelperRouter& r, const MethodArgs& a) -> Json { r.clipboard.setText(a.takeString("text")); return ok(); }},
      {"clipboard.getText", "The clipboard's text, or null when it holds none.", Effect::reads, {},
       [](HelperRouter& r, const MethodArgs&) -> Json { return r.clipboard.getText(); }},
      {"capture.screen", "Captures the main display to a PNG file.", Effect::reads, {},
       [](HelperRouter& r, const MethodArgs&) -> Json { return r.capture.captureScreen(); }, true},
      {"image.jpeg", "Re-encodes an image file as Base64 JPEG, scaled down to a maximum width.", Effect::reads,
       {P{"imagePath", T::string, "PNG or JPEG file to read", nullptr, true},
        P{"maxWidth", T::integer, "largest output width in pixels; never enlarged", 1280},
        P{"quality", T::integer, "JPEG quality, 1 to 100", 60}},
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto path = a.string("imagePath");
         auto maxWidth = a.integer("maxWidth");
         return r.capture.jpeg(path, maxWidth, a.integer("quality"));
       }},
      {"capture.display", "Captures one display to a PNG file.", Effect::reads,
       {P{"displayIndex", T::integer, "position in display_list, from 0", 0}},
       [](HelperRouter& r, const MethodArgs& a) -> Json { return r.capture.captureDisplay(a.integer("displayIndex")); },
       true},
      {"capture.window", "Captures one window to a PNG file.", Effect::reads,
       {P{"handle", T::integer, "window handle from window_list", 0},
        P{"clientArea", T::boolean, "accepted for compatibility; the whole window is captured", false}},
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto handle = a.integer("handle");
         return r.capture.captureWindow(handle, a.boolean("clientArea"));
       },
       true},
      {"capture.region", "Captures a rectangle of the screen to a PNG file.", Effect::reads,
       {P{"left", T::integer, "left edge in screen points", 0},
        P{"top", T::integer, "top edge in screen points", 0},
        P{"width", T::integer, "width in points", 0},
        P{"height", T::integer, "height in points", 0},
        P{"outputPath", T::string, "PNG file to create; a new file in the capture folder when left out"}},
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto left = a.integer("left");
         auto top = a.integer("top");
         auto width = a.integer("width");
         auto height = a.integer("height");
         return r.capture.captureRegion(left, top, width, height, a.optionalString("outputPath"));
       },
       true},
      {"display.list", "The displays with their boxes in screen points and their scale.", Effect::reads, {},
       [](HelperRouter& r, const MethodArgs&) -> Json {
         Json list = Json::array();
         for (const auto& d : r.windows.listDisplays()) list.push_back(d.toJson());
         return Json{{"displays", std::move(list)}};
       }},
      {"window.list", "The on-screen windows, front to back, with handle, owner, title and box.", Effect::reads, {},
       [](HelperRouter& r, const MethodArgs&) -> Json {
         Json list = Json::array();
         for (const auto& w : r.windows.listWindows()) list.push_back(w.toJson());
         return Json{{"windows", std::move(list)}};
       }},
      {"window.get", "One window, looked up by handle, then pid, then title.", Effect::reads, windowLookup(),
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto pid = a.optionalInteger("pid");
         auto title = a.optionalString("title");
         return r.windows.getWindow(pid, title, a.optionalInteger("handle")).toJson();
       }},
      {"window.listChildren", "The accessibility elements of the application that owns a window.", Effect::reads,
       {P{"handle", T::integer, "window handle from window_list", 0},
        P{"maxDepth", T::integer, "deepest level listed (at least 1)", 1}},
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto handle = a.integer("handle");
         Json list = Json::array();
         for (auto& child : r.accessibility.listChildren(handle, a.integer("maxDepth"))) list.push_back(std::move(child));
         return Json{{"children", std::move(list)}};
       }},
      {"window.clientToScreen", "Converts a point relative to a window's top-left corner to screen points.", Effect::reads,
       {P{"handle", T::integer, "window handle from window_list", 0},
        P{"clientX", T::integer, "x from the window's left edge", 0},
        P{"clientY", T::integer, "y from the window's top edge", 0}},
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto handle = a.integer("handle");
         auto clientX = a.integer("clientX");
         return r.windows.clientToScreen(handle, clientX, a.integer("clientY"));
       }},
      {"window.focus", "Brings a window to the front and checks that it is there.", Effect::changes, windowLookup(),
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto pid = a.optionalInteger("pid");
         auto title = a.optionalString("title");
         return r.windows.focus(pid, title, a.optionalInteger("handle")).toJson();
       }},
      {"window.close", "Asks a window's application to close it, as its close button does, and checks that it is gone.",
       Effect::destroys, windowLookup(),
       [](HelperRouter& r, const MethodArgs& a) -> Json { return r.arranger.close(windowLookupOf(a)); },
       /*capturesScreen=*/false, /*agentsOnly=*/true},
      {"window.move", "Moves a window's top-left corner to a screen point, keeping its size, and checks where it went.",
       Effect::changes,
       windowLookup({P{"x", T::integer, "screen x of the frame's left edge", nullptr, true},
                     P{"y", T::integer, "screen y of the frame's top edge", nullptr, true}}),
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto lookup = windowLookupOf(a);
         auto x = a.integer("x");
         return r.arranger.move(lookup, x, a.integer("y"));
       },
       /*capturesScreen=*/false, /*agentsOnly=*/true},
      {"window.resize", "Sizes a window's frame in points, keeping its top-left corner, and checks the size it took.",
       Effect::changes,
       windowLookup({P{"width", T::integer, "frame width in points, decorations included", nullptr, true},
                     P{"height", T::integer, "frame height in points, decorations included", nullptr, true}}),
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto lookup = windowLookupOf(a);
         auto width = a.integer("width");
         return r.arranger.resize(lookup, width, a.integer("height"));
       },
       /*capturesScreen=*/false, /*agentsOnly=*/true},
      {"window.minimize", "Minimises a window and checks that it left the screen; its handle still names it.",
       Effect::changes, windowLookup(),
       [](HelperRouter& r, const MethodArgs& a) -> Json { return r.arranger.minimize(windowLookupOf(a)); },
       /*capturesScreen=*/false, /*agentsOnly=*/true},
      {"window.maximize", "Maximises a window and checks that it is maximised.", Effect::changes, windowLookup(),
       [](HelperRouter& r, const MethodArgs& a) -> Json { return r.arranger.maximize(windowLookupOf(a)); },
       /*capturesScreen=*/false, /*agentsOnly=*/true},
      {"window.restore", "Brings a minimised or maximised window back to its normal size and place on screen.",
       Effect::changes, windowLookup(),
       [](HelperRouter& r, const MethodArgs& a) -> Json { return r.arranger.restore(windowLookupOf(a)); },
       /*capturesScreen=*/false, /*agentsOnly=*/true},
      {"ax.find", "Accessibility elements matching a name, control type or identifier, with their screen boxes.",
       Effect::reads, elementQuery(),
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         Json list = Json::array();
         for (auto& element : r.accessibility.find(elementQueryOf(a))) list.push_back(std::move(element));
         return Json{{"elements", std::move(list)}};
       }},
      {"ax.list", "A page of matching accessibility elements with the total number of matches.", Effect::reads,
       [] {
         auto params = elementQuery();
         for (auto& p : params)
           if (p.name == "maxResults") p = P{"maxResults", T::integer, "page size, 1 to 200", 100};
         return params;
       }(),
       [](HelperRouter& r, const MethodArgs& a) -> Json { return r.accessibility.list(elementQueryOf(a)); }},
      {"ax.click", "Presses one accessibility element, with a mouse click at its centre when it cannot be pressed.",
       Effect::destroys,
       elementQuery({kMatchIndex, P{"allowOccluded", T::boolean, "click even when another window covers the element", false}}),
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto query = elementQueryOf(a);
         auto index = a.optionalInteger("index");
         return r.accessibility.click(query, index, a.boolean("allowOccluded"));
       }},
      {"ax.type", "Puts text into one accessibility element: its value when it takes one, else typing with read-back.",
       Effect::destroys, elementQuery({kMatchIndex, P{"text", T::string, "the text to put in", nullptr, true}}),
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         // The text is required: its absence is answered before any element is looked for.
         auto text = a.string("text");
         auto query = elementQueryOf(a);
         return r.accessibility.type(query, a.optionalInteger("index"), text);
       }},
      {"ax.getValue", "The value of one accessibility element, or its name when it has none.", Effect::reads,
       elementQuery({kMatchIndex}),
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto query = elementQueryOf(a);
         return r.accessibility.getValue(query, a.optionalInteger("index"));
       }},
      {"ocr.recognize", "Recognises text in an image and gives each line's box in screen points.", Effect::reads,
       {P{"imagePath", T::string, "image file, such as a capture's imagePath", nullptr, true},
        P{"screenOriginX", T::integer, "screen x of the image's top-left corner (a capture's screenOriginX)", 0},
        P{"screenOriginY", T::integer, "screen y of the image's top-left corner (a capture's screenOriginY)", 0},
        P{"pixelScale", T::number, "image pixels per screen point (a capture's pixelScale)", 1.0},
        P{"language", T::string, "one language such as en, ko, ja, zh, zh-tw; English and Korean when left out"}},
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         return r.ocr.recognize(OcrRequest{a.string("imagePath"), a.integer("screenOriginX"), a.integer("screenOriginY"),
                                           a.number("pixelScale"), a.optionalString("language")});
       }},
      {"app.list", "The installed applications.", Effect::reads,
       {P{"maxResults", T::integer, "the most applications listed", 200}},
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto listing = r.apps.list(a.integer("maxResults"));
         return Json{{"apps", std::move(listing.apps)}, {"total", listing.total}};
       }},
      {"app.find", "Installed applications whose name contains a query.", Effect::reads,
       {P{"query", T::string, "part of the application's name, case-insensitive", nullptr, true},
        P{"maxResults", T::integer, "the most applications listed", 20}},
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto query = a.string("query");
         return Json{{"apps", r.apps.find(query, a.integer("maxResults"))}};
       }},
      {"app.launch", "Launches an application by id or name and waits for it to run.", Effect::changes,
       {P{"id", T::string, "the application's name or path as app_list gives it; id or query is needed"},
        P{"query", T::string, "part of the application's name; id or query is needed"}},
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto id = a.optionalString("id");
         return r.apps.launch(id, a.optionalString("query"));
       }},
      {"browser.focus", "Brings the browser's window to the front.", Effect::changes, browserParams(),
       [](HelperRouter& r, const MethodArgs& a) -> Json { return r.browser.focus(a.optionalInteger("pid")); }},
      {"browser.prepare", "Makes sure the browser runs, is in front and is ready to drive.", Effect::changes,
       browserParams(), [](HelperRouter& r, const MethodArgs& a) -> Json { return r.browser.prepare(a.optionalInteger("pid")); }},
      {"browser.navigate", "Opens a URL in the agent's browser tab (a new tab the first time).", Effect::changes,
       browserParams({P{"url", T::string, "the address to open", nullptr, true},
                      P{"allowFallback", T::boolean, "type the address into a new tab when the browser cannot be scripted", false},
                      kTargetId}),
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         // The required URL is read before Chrome is resolved.
         auto url = a.string("url");
         auto pid = a.optionalInteger("pid");
         auto allowFallback = a.boolean("allowFallback");
         return r.browser.navigate(pid, url, allowFallback, a.optionalString("targetId"));
       }},
      {"browser.back", "Goes back in the browser's history.", Effect::changes, browserParams(),
       [](HelperRouter& r, const MethodArgs& a) -> Json { return r.browser.back(a.optionalInteger("pid")); }},
      {"browser.forward", "Goes forward in the browser's history.", Effect::changes, browserParams(),
       [](HelperRouter& r, const MethodArgs& a) -> Json { return r.browser.forward(a.optionalInteger("pid")); }},
      {"browser.refresh", "Reloads the page.", Effect::changes, browserParams(),
       [](HelperRouter& r, const MethodArgs& a) -> Json { return r.browser.refresh(a.optionalInteger("pid")); }},
      {"browser.newTab", "Opens a new blank tab, which becomes the agent's tab.", Effect::changes, browserParams(),
       [](HelperRouter& r, const MethodArgs& a) -> Json { return r.browser.newTab(a.optionalInteger("pid")); }},
      {"browser.closeTab", "Closes the browser's current tab.", Effect::destroys, browserParams(),
       [](HelperRouter& r, const MethodArgs& a) -> Json { return r.browser.closeTab(a.optionalInteger("pid")); }},
      {"browser.getState", "URL, title and loading state of a tab.", Effect::reads, browserParams({kTargetId}),
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto pid = a.optionalInteger("pid");
         return r.browser.getState(pid, a.optionalString("targetId"));
       }},
      {"browser.getText", "The page's text and headings within a character budget.", Effect::reads,
       browserParams({kTargetId, P{"maxChars", T::integer, "the most characters of text returned", 4000}}),
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto pid = a.optionalInteger("pid");
         auto targetId = a.optionalString("targetId");
         return r.browser.getText(pid, targetId, a.integer("maxChars"));
       }},
      {"browser.getPageStructure", "The page's interactive elements, each numbered for browser_click_page_element.",
       Effect::changes,
       browserParams({kTargetId, P{"contentOnly", T::boolean, "list only elements visible in the viewport", true},
                      P{"maxResults", T::integer, "the most elements listed", 80}}),
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto pid = a.optionalInteger("pid");
         auto targetId = a.optionalString("targetId");
         auto contentOnly = a.boolean("contentOnly");
         return r.browser.getPageStructure(pid, targetId, contentOnly, a.integer("maxResults"));
       }},
      {"browser.clickPageElement", "Clicks a page element by its number from browser_get_page_structure or by its text.",
       Effect::destroys,
       browserParams({P{"id", T::integer, "the element's number from browser_get_page_structure"},
                      P{"selectorOrText", T::string, "text the element shows (not a CSS selector); id or this is needed"},
                      kTargetId}),
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto pid = a.optionalInteger("pid");
         auto id = a.optionalInteger("id");
         auto selectorOrText = a.optionalString("selectorOrText");
         return r.browser.clickPageElement(pid, id, selectorOrText, a.optionalString("targetId"));
       }},
      {"browser.handleDialog", "Accepts or dismisses the JavaScript dialog (alert, confirm, prompt) open in a tab.",
       Effect::changes,
       browserParams({kTargetId, P{"accept", T::boolean, "true for OK, false for Cancel", true},
                      P{"promptText", T::string, "the answer typed into a prompt before accepting it"}}),
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto pid = a.optionalInteger("pid");
         auto targetId = a.optionalString("targetId");
         auto accept = a.boolean("accept");
         return r.browser.handleDialog(pid, targetId, accept, a.optionalString("promptText"));
       }},
      {"browser.typeInPageElement",
       "Replaces the text of a page's text field and reads it back; the page hears input and change events.",
       Effect::destroys,
       browserParams({kFormId, kFormField, P{"text", T::string, "the field's new text", nullptr, true}, kTargetId}),
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto pid = a.optionalInteger("pid");
         auto id = a.optionalInteger("id");
         auto field = a.optionalString("field");
         auto text = a.string("text");
         return r.browser.typeInPageElement(pid, id, field, text, a.optionalString("targetId"));
       },
       /*capturesScreen=*/false, /*agentsOnly=*/true},
      {"browser.selectOption", "Chooses an option of a page's select element and reads the choice back.",
       Effect::destroys,
       browserParams({kFormId, kFormField,
                      P{"option", T::string, "the option's value or label (case-insensitive, or part of it)", nullptr, true},
                      kTargetId}),
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto pid = a.optionalInteger("pid");
         auto id = a.optionalInteger("id");
         auto field = a.optionalString("field");
         auto option = a.string("option");
         return r.browser.selectOption(pid, id, field, option, a.optionalString("targetId"));
       },
       /*capturesScreen=*/false, /*agentsOnly=*/true},
      {"browser.pressKey",
       "Presses a real key in a tab's page, after focusing the element named if any, and tells whether the page received it.",
       Effect::destroys,
       browserParams({P{"key", T::string, kKeyNames, nullptr, true},
                      P{"id", T::integer, "the element to focus first, by its number from browser_get_page_structure"},
                      P{"field", T::string, "the element to focus first, by its label, placeholder or name"}, kTargetId}),
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto pid = a.optionalInteger("pid");
         auto key = a.string("key");
         auto id = a.optionalInteger("id");
         auto field = a.optionalString("field");
         return r.browser.pressKey(pid, key, id, field, a.optionalString("targetId"));
       },
       /*capturesScreen=*/false, /*agentsOnly=*/true},
      {"browser.listTabs", "The tabs of the browser's front window with their ids, titles and URLs.", Effect::reads,
       browserParams(), [](HelperRouter& r, const MethodArgs& a) -> Json { return r.browser.listTabs(a.optionalInteger("pid")); }},
      {"browser.switchTab", "Activates a tab of the front window by its position.", Effect::changes,
       browserParams({P{"index", T::integer, "tab position from 0 (0 to 8)", 0}}),
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto pid = a.optionalInteger("pid");
         return r.browser.switchTab(pid, a.integer("index"));
       }},
      {"record.start", "Starts recording the screen to a movie file.", Effect::changes,
       {P{"outputPath", T::string, "movie file to create; a new file in the capture folder when left out"},
        P{"fps", T::integer, "accepted for compatibility; the recording runs at its own rate"}},
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         auto outputPath = a.optionalString("outputPath");
         return r.record.start(outputPath, a.optionalInteger("fps"));
       }},
      {"record.stop", "Stops the recording and finishes its file.", Effect::changes, {},
       [](HelperRouter& r, const MethodArgs&) -> Json { return r.record.stop(); }},
      {"hover.probePoint", "Whether pointing at a screen point changes the pixels around it (a hover effect).",
       Effect::changes,
       {P{"x", T::integer, "screen x of the point", 0},
        P{"y", T::integer, "screen y of the point", 0},
        P{"size", T::integer, "side of the compared square in points", 48},
        P{"attempts", T::integer, "the most tries", 2},
        P{"waitMs", T::integer, "pause after pointing before comparing", 180}},
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         return r.hover.probePoint(
             HoverProbe{a.integer("x"), a.integer("y"), a.integer("size"), a.integer("attempts"), a.integer("waitMs")});
       }},
      {"hover.sweepRegion",
       "Points at a grid of points (at most 250000) in a rectangle and reports whether the rectangle changed.",
       Effect::changes,
       {P{"left", T::integer, "left edge in screen points", 0},
        P{"top", T::integer, "top edge in screen points", 0},
        P{"width", T::integer, "width in points", 0},
        P{"height", T::integer, "height in points", 0},
        P{"step", T::integer, "grid spacing in points (at least 4)", 8}},
       [](HelperRouter& r, const MethodArgs& a) -> Json {
         return r.hover.sweepRegion(
             HoverSweep{a.integer("left"), a.integer("top"), a.integer("width"), a.integer("height"), a.integer("step")});
       }},
  };
}

const std::unordered_map<std::string_view, const MethodSpec*>& methodIndex() {
  static const auto index = [] {
    std::unordered_map<std::string_view, const MethodSpec*> map;
    for (const auto& row : methodTable()) map.emplace(row.name, &row);
    return map;
  }();
  return index;
}

}  // namespace

const std::vector<MethodSpec>& methodTable() {
  static const std::vector<MethodSpec> table = buildTable();
  return table;
}

const MethodSpec* findMethod(std::string_view name) {
  const auto& index = methodIndex();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

const ParamSpec* MethodSpec::param(std::string_view paramName) const {
  for (const auto& p : params)
    if (p.name == paramName) return &p;
  return nullptr;
}

void MethodArgs::noteRead(std::string_view name) const {
  const ParamSpec* declared = method_.param(name);
  if (!declared)
    throw std::logic_error("method table: " + std::string(method_.name) + " reads undeclared " + std::string(name));
  read_.push_back(declared->name);
}

const Json& MethodArgs::defaultOf(std::string_view name) const {
  const ParamSpec* declared = method_.param(name);
  if (declared->defaultValue.is_null())
    throw std::logic_error("method table: " + std::string(method_.name) + " has no default for " + std::string(name));
  return declared->defaultValue;
}

std::string MethodArgs::string(std::string_view name) const {
  noteRead(name);
  return params_.string(name);
}

std::string MethodArgs::takeString(std::string_view name) const {
  noteRead(name);
  return params_.takeString(name);
}

std::optional<std::string> MethodArgs::optionalString(std::string_view name) const {
  noteRead(name);
  return params_.optionalString(name);
}

std::optional<int64_t> MethodArgs::optionalInteger(std::string_view name) const {
  noteRead(name);
  return params_.integer(name);
}

std::string MethodArgs::stringOr(std::string_view name) const {
  noteRead(name);
  if (auto value = params_.optionalString(name)) return *value;
  return defaultOf(name).get<std::string>();
}

int64_t MethodArgs::integer(std::string_view name) const {
  noteRead(name);
  if (auto value = params_.integer(name)) return *value;
  if (method_.param(name)->required) throw HelperError::invalidParams("Missing integer param '" + std::string(name) + "'");
  return defaultOf(name).get<int64_t>();
}

bool MethodArgs::boolean(std::string_view name) const {
  noteRead(name);
  if (auto value = params_.boolean(name)) return *value;
  return defaultOf(name).get<bool>();
}

double MethodArgs::number(std::string_view name) const {
  noteRead(name);
  const Json* value = params_.find(name);
  if (value && value->is_number()) return value->get<double>();
  return defaultOf(name).get<double>();
}

HelperRouter::HelperRouter(Platform platform, Audience audience)
    : platform(platform),
      permissions(platform),
      input(platform),
      windows(platform),
      arranger(platform, windows),
      capture(platform, windows),
      accessibility(platform),
      apps(platform),
      ocr(platform),
      clipboard(platform),
      browserKeyboard(input, clipboard),
      browser(platform, browserKeyboard),
      record(platform),
      hover(platform, capture),
      audience_(audience) {}

Json HelperRouter::dispatch(const std::string& method, const Params& params) {
  const MethodSpec* row = findMethod(method);
  if (!row || (row->agentsOnly && audience_ != Audience::agent)) throw HelperError::methodNotFound(method);
  platform.accessibility.beginRequest();
  return runWatchingDisplay(platform.display, [&] { return row->call(*this, MethodArgs(params, *row)); });
}

}  // namespace mirvane
