#include "router/HelperRouter.h"

#include <string_view>
#include <unordered_map>

#include "rpc/HelperError.h"

namespace mirvane {
namespace {

using Handler = Json (*)(HelperRouter&, const Params&);

// The answer of operations that only post events: they do not verify the effect.
Json ok() { return Json{{"ok", true}}; }

struct MethodRow {
  std::string_view name;
  Handler call;
};

// The method table: one row per JSON-RPC name. Each row reads the parameters its operation
// takes (with their defaults), calls the operation and wraps the result.
const MethodRow kMethods[] = {
    {"hello",
     [](HelperRouter&, const Params&) -> Json {
       return Json{{"protocolVersion", 1}, {"name", "MirvaneMacHelper"}, {"platform", "macos"}};
     }},
    {"capabilities.get",
     [](HelperRouter& r, const Params&) -> Json { return PermissionService::capabilities(r.permissions.status()); }},
    {"permissions.status", [](HelperRouter& r, const Params&) -> Json { return r.permissions.status(); }},
    {"permissions.request", [](HelperRouter& r, const Params&) -> Json { return r.permissions.request(); }},
    {"mouse.getPosition", [](HelperRouter& r, const Params&) -> Json { return r.input.mousePosition().toJson(); }},
    {"mouse.move", [](HelperRouter& r, const Params& p) -> Json { r.input.mouseMove(p); return ok(); }},
    {"mouse.click", [](HelperRouter& r, const Params& p) -> Json { r.input.mouseClick(p); return ok(); }},
    {"mouse.drag", [](HelperRouter& r, const Params& p) -> Json { r.input.mouseDrag(p); return ok(); }},
    {"mouse.scroll", [](HelperRouter& r, const Params& p) -> Json { r.input.mouseScroll(p); return ok(); }},
    {"keyboard.keyDown", [](HelperRouter& r, const Params& p) -> Json { r.input.keyEvent(p.string("key"), true); return ok(); }},
    {"keyboard.keyUp", [](HelperRouter& r, const Params& p) -> Json { r.input.keyEvent(p.string("key"), false); return ok(); }},
    {"keyboard.press", [](HelperRouter& r, const Params& p) -> Json { return r.input.keyPress(p.string("key")); }},
    {"keyboard.hotkey", [](HelperRouter& r, const Params& p) -> Json { r.input.hotkey(p.string("keys")); return ok(); }},
    {"keyboard.type",
     [](HelperRouter& r, const Params& p) -> Json {
       auto text = p.string("text");
       auto delayMs = p.integer("delayMs").value_or(0);
       auto method = p.optionalString("method").value_or("auto");
       return r.input.typeText(text, delayMs, method, p.boolean("replace").value_or(false));
     }},
    {"observation.snapshot", [](HelperRouter& r, const Params& p) -> Json { return r.accessibility.snapshot(p); }},
    {"keyboard.paste",
     [](HelperRouter& r, const Params& p) -> Json { r.clipboard.paste(p.optionalString("text")); return ok(); }},
    {"keyboard.getState", [](HelperRouter& r, const Params&) -> Json { return r.input.keyboardState(); }},
    {"keyboard.syncCaps",
     [](HelperRouter& r, const Params& p) -> Json { r.input.syncCaps(p.boolean("enabled").value_or(false)); return ok(); }},
    {"keyboard.syncHangul",
     [](HelperRouter&, const Params& p) -> Json {
       // Input-method switching is left to the user: this only echoes the wish.
       return Json{{"ok", true}, {"korean", p.boolean("korean").value_or(false)}, {"note", "best-effort"}};
     }},
    {"clipboard.setText",
     [](HelperRouter& r, const Params& p) -> Json { r.clipboard.setText(p.string("text")); return ok(); }},
    {"clipboard.getText", [](HelperRouter& r, const Params&) -> Json { return r.clipboard.getText(); }},
    {"capture.screen", [](HelperRouter& r, const Params&) -> Json { return r.capture.captureScreen(); }},
    {"image.jpeg",
     [](HelperRouter& r, const Params& p) -> Json {
       auto path = p.string("imagePath");
       return r.capture.jpeg(path, p.integer("maxWidth").value_or(1280), p.integer("quality").value_or(60));
     }},
    {"capture.display",
     [](HelperRouter& r, const Params& p) -> Json {
       return r.capture.captureDisplay(p.integer("displayIndex").value_or(0));
     }},
    {"capture.window",
     [](HelperRouter& r, const Params& p) -> Json {
       auto handle = p.int64("handle").value_or(0);
       return r.capture.captureWindow(handle, p.boolean("clientArea").value_or(false));
     }},
    {"capture.region",
     [](HelperRouter& r, const Params& p) -> Json {
       return r.capture.captureRegion(p.integer("left").value_or(0), p.integer("top").value_or(0),
                                      p.integer("width").value_or(0), p.integer("height").value_or(0),
                                      p.optionalString("outputPath"));
     }},
    {"display.list",
     [](HelperRouter& r, const Params&) -> Json {
       Json list = Json::array();
       for (const auto& d : r.windows.listDisplays()) list.push_back(d.toJson());
       return Json{{"displays", std::move(list)}};
     }},
    {"window.list",
     [](HelperRouter& r, const Params&) -> Json {
       Json list = Json::array();
       for (const auto& w : r.windows.listWindows()) list.push_back(w.toJson());
       return Json{{"windows", std::move(list)}};
     }},
    {"window.get",
     [](HelperRouter& r, const Params& p) -> Json {
       auto pid = p.integer("pid");
       auto title = p.optionalString("title");
       return r.windows.getWindow(pid, title, p.int64("handle")).toJson();
     }},
    {"window.listChildren",
     [](HelperRouter& r, const Params& p) -> Json {
       auto handle = p.int64("handle").value_or(0);
       Json list = Json::array();
       for (auto& child : r.accessibility.listChildren(handle, p.integer("maxDepth").value_or(1))) {
         list.push_back(std::move(child));
       }
       return Json{{"children", std::move(list)}};
     }},
    {"window.clientToScreen",
     [](HelperRouter& r, const Params& p) -> Json {
       auto handle = p.int64("handle").value_or(0);
       auto clientX = p.integer("clientX").value_or(0);
       return r.windows.clientToScreen(handle, clientX, p.integer("clientY").value_or(0));
     }},
    {"window.focus",
     [](HelperRouter& r, const Params& p) -> Json {
       auto pid = p.integer("pid");
       auto title = p.optionalString("title");
       return r.windows.focus(pid, title, p.int64("handle")).toJson();
     }},
    {"ax.find",
     [](HelperRouter& r, const Params& p) -> Json {
       Json list = Json::array();
       for (auto& element : r.accessibility.find(p)) list.push_back(std::move(element));
       return Json{{"elements", std::move(list)}};
     }},
    {"ax.list", [](HelperRouter& r, const Params& p) -> Json { return r.accessibility.list(p); }},
    {"ax.click", [](HelperRouter& r, const Params& p) -> Json { return r.accessibility.click(p); }},
    {"ax.type", [](HelperRouter& r, const Params& p) -> Json { return r.accessibility.type(p); }},
    {"ax.getValue", [](HelperRouter& r, const Params& p) -> Json { return r.accessibility.getValue(p); }},
    {"ocr.recognize", [](HelperRouter& r, const Params& p) -> Json { return r.ocr.recognize(p); }},
    {"app.list",
     [](HelperRouter& r, const Params& p) -> Json {
       auto listing = r.apps.list(p.integer("maxResults").value_or(200));
       return Json{{"apps", std::move(listing.apps)}, {"total", listing.total}};
     }},
    {"app.find",
     [](HelperRouter& r, const Params& p) -> Json {
       auto query = p.string("query");
       return Json{{"apps", r.apps.find(query, p.integer("maxResults").value_or(20))}};
     }},
    {"app.launch",
     [](HelperRouter& r, const Params& p) -> Json {
       return r.apps.launch(p.optionalString("id"), p.optionalString("query"));
     }},
    {"browser.focus", [](HelperRouter& r, const Params& p) -> Json { return r.browser.focus(p); }},
    {"browser.prepare", [](HelperRouter& r, const Params& p) -> Json { return r.browser.prepare(p); }},
    {"browser.navigate", [](HelperRouter& r, const Params& p) -> Json { return r.browser.navigate(p); }},
    {"browser.back", [](HelperRouter& r, const Params& p) -> Json { return r.browser.back(p); }},
    {"browser.forward", [](HelperRouter& r, const Params& p) -> Json { return r.browser.forward(p); }},
    {"browser.refresh", [](HelperRouter& r, const Params& p) -> Json { return r.browser.refresh(p); }},
    {"browser.newTab", [](HelperRouter& r, const Params& p) -> Json { return r.browser.newTab(p); }},
    {"browser.closeTab", [](HelperRouter& r, const Params& p) -> Json { return r.browser.closeTab(p); }},
    {"browser.getState", [](HelperRouter& r, const Params& p) -> Json { return r.browser.getState(p); }},
    {"browser.getText", [](HelperRouter& r, const Params& p) -> Json { return r.browser.getText(p); }},
    {"browser.getPageStructure", [](HelperRouter& r, const Params& p) -> Json { return r.browser.getPageStructure(p); }},
    {"browser.clickPageElement", [](HelperRouter& r, const Params& p) -> Json { return r.browser.clickPageElement(p); }},
    {"browser.listTabs", [](HelperRouter& r, const Params& p) -> Json { return r.browser.listTabs(p); }},
    {"browser.switchTab", [](HelperRouter& r, const Params& p) -> Json { return r.browser.switchTab(p); }},
    {"record.start",
     [](HelperRouter& r, const Params& p) -> Json {
       return r.record.start(p.optionalString("outputPath"), p.integer("fps"));
     }},
    {"record.stop", [](HelperRouter& r, const Params&) -> Json { return r.record.stop(); }},
    {"hover.probePoint", [](HelperRouter& r, const Params& p) -> Json { return r.hover.probePoint(p); }},
    {"hover.sweepRegion", [](HelperRouter& r, const Params& p) -> Json { return r.hover.sweepRegion(p); }},
};

const std::unordered_map<std::string_view, Handler>& methodIndex() {
  static const auto index = [] {
    std::unordered_map<std::string_view, Handler> map;
    for (const auto& row : kMethods) map.emplace(row.name, row.call);
    return map;
  }();
  return index;
}

}  // namespace

HelperRouter::HelperRouter(Platform platform)
    : platform(platform),
      permissions(platform),
      input(platform),
      capture(platform, windows),
      windows(platform),
      accessibility(platform),
      apps(platform),
      ocr(platform),
      browserKeyboard(input, clipboard),
      browser(platform, browserKeyboard),
      record(platform),
      hover(platform, capture),
      clipboard(platform, input) {}

Json HelperRouter::dispatch(const std::string& method, const Params& params) {
  const auto& index = methodIndex();
  auto it = index.find(method);
  if (it == index.end()) throw HelperError::methodNotFound(method);
  return it->second(*this, params);
}

}  // namespace mirvane
