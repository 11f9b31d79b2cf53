#include "mcp/ToolFacts.h"

#include <array>
#include <sstream>
#include <string>

namespace mirvane::mcp {
namespace {

constexpr std::string_view kOk = "ok:boolean";
constexpr std::string_view kPermissions = "accessibilityTrusted:boolean screenRecordingGranted:boolean ready:boolean";
constexpr std::string_view kCapture =
    "imagePath:string screenOriginX:integer screenOriginY:integer width:integer height:integer "
    "logicalWidth:integer logicalHeight:integer pixelScale:number";
constexpr std::string_view kBrowserWindow = "handle:integer isForeground:boolean";
constexpr std::string_view kNavigated = "navigated:boolean url:string";
constexpr std::string_view kArranged =
    "verified:boolean handle:integer open:boolean minimized:boolean maximized:boolean bounds:object?";

constexpr std::array kFacts = {
    ToolFacts{"capabilities.get", "Capabilities", "supported:array unsupported:array permissions:object backend:string", true, false},
    ToolFacts{"permissions.status", "Permission status", kPermissions, true, false},
    ToolFacts{"permissions.request", "Ask for permissions", kPermissions, true, false},
    ToolFacts{"mouse.getPosition", "Pointer position", "x:integer y:integer", true, false},
    ToolFacts{"mouse.move", "Move the pointer", kOk, true, false},
    ToolFacts{"mouse.click", "Click", kOk, false, false},
    ToolFacts{"mouse.drag", "Drag", kOk, false, false},
    ToolFacts{"mouse.scroll", "Scroll", kOk, false, false},
    ToolFacts{"keyboard.keyDown", "Key down", kOk, false, false},
    ToolFacts{"keyboard.keyUp", "Key up", kOk, false, false},
    ToolFacts{"keyboard.press", "Press a key", "ok:boolean posted:boolean key:string", false, false},
    ToolFacts{"keyboard.hotkey", "Press a shortcut", kOk, false, false},
    ToolFacts{"keyboard.type", "Type text", "ok:boolean verified:boolean", false, false},
    ToolFacts{"observation.snapshot", "Observation snapshot", "treeHash:string? windowListHash:string?", true, false},
    ToolFacts{"keyboard.paste", "Paste text", kOk, false, false},
    ToolFacts{"keyboard.getState", "Keyboard state", "capsLock:boolean secureInput:boolean", true, false},
    ToolFacts{"keyboard.syncCaps", "Set Caps Lock", kOk, true, false},
    ToolFacts{"keyboard.syncHangul", "Korean input mode", "ok:boolean korean:boolean note:string", true, false},
    ToolFacts{"clipboard.setText", "Set the clipboard", kOk, true, false},
    ToolFacts{"clipboard.getText", "Read the clipboard", "text:string?", true, false},
    ToolFacts{"capture.screen", "Capture the screen", kCapture, true, false},
    ToolFacts{"image.jpeg", "Image as JPEG", "base64:string mimeType:string width:integer height:integer", true, false},
    ToolFacts{"capture.display", "Capture a display", kCapture, true, false},
    ToolFacts{"capture.window", "Capture a window", kCapture, true, false},
    ToolFacts{"capture.region", "Capture a region", kCapture, true, false},
    ToolFacts{"display.list", "Displays", "displays:array", true, false},
    ToolFacts{"window.list", "Windows", "windows:array", true, false},
    ToolFacts{"window.get", "Find a window", "handle:integer", true, false},
    ToolFacts{"window.listChildren", "A window's elements", "children:array", true, false},
    ToolFacts{"window.clientToScreen", "Window point to screen", "screenX:integer screenY:integer", true, false},
    ToolFacts{"window.focus", "Focus a window", "attempted:boolean verified:boolean window:object", true, false},
    ToolFacts{"window.close", "Close a window", kArranged, false, false},
    ToolFacts{"window.move", "Move a window", kArranged, true, false},
    ToolFacts{"window.resize", "Resize a window", kArranged, true, false},
    ToolFacts{"window.minimize", "Minimise a window", kArranged, true, false},
    ToolFacts{"window.maximize", "Maximise a window", kArranged, true, false},
    ToolFacts{"window.restore", "Restore a window", kArranged, true, false},
    ToolFacts{"ax.find", "Find elements", "elements:array", true, false},
    ToolFacts{"ax.list", "List elements", "elements:array count:integer total:integer truncated:boolean", true, false},
    ToolFacts{"ax.click", "Click an element", "success:boolean method:string", false, false},
    ToolFacts{"ax.type", "Type into an element", "success:boolean", false, false},
    ToolFacts{"ax.getValue", "An element's value", "success:boolean", true, false},
    ToolFacts{"ocr.recognize", "Recognise text", "words:array count:integer pixelScale:number", true, false},
    ToolFacts{"app.list", "Applications", "apps:array total:integer", true, false},
    ToolFacts{"app.find", "Find applications", "apps:array", true, false},
    ToolFacts{"app.launch", "Launch an application", "launched:boolean", false, false},
    ToolFacts{"browser.focus", "Focus the browser", kBrowserWindow, true, true},
    ToolFacts{"browser.prepare", "Prepare the browser", "ready:boolean focusVerified:boolean state:object", true, true},
    ToolFacts{"browser.navigate", "Open a page", kNavigated, false, true},
    ToolFacts{"browser.back", "Go back", kOk, false, true},
    ToolFacts{"browser.forward", "Go forward", kOk, false, true},
    ToolFacts{"browser.refresh", "Reload the page", kOk, false, true},
    ToolFacts{"browser.newTab", "New tab", kNavigated, false, true},
    ToolFacts{"browser.closeTab", "Close the tab", kOk, false, true},
    ToolFacts{"browser.getState", "Page state", "title:string url:string loading:boolean targetId:string", true, true},
    ToolFacts{"browser.getText", "Page text", "title:string url:string text:string", true, true},
    ToolFacts{"browser.getPageStructure", "Page elements", "elements:array", true, true},
    ToolFacts{"browser.clickPageElement", "Click a page element", "clicked:boolean", false, true},
    ToolFacts{"browser.handleDialog", "Answer a page dialog", "handled:boolean accepted:boolean dialog:object targetId:string",
              false, true},
    ToolFacts{"browser.typeInPageElement", "Type into a page field", "typed:boolean found:boolean", true, true},
    ToolFacts{"browser.selectOption", "Choose a page option", "selected:boolean found:boolean", true, true},
    ToolFacts{"browser.pressKey", "Press a key in the page", "pressed:boolean seenByPage:boolean key:string", false, true},
    ToolFacts{"browser.listTabs", "Tabs", "count:integer tabs:array", true, true},
    ToolFacts{"browser.switchTab", "Switch tab", "index:integer", true, true},
    ToolFacts{"record.start", "Start recording", "started:boolean outputPath:string", false, false},
    ToolFacts{"record.stop", "Stop recording", "stopped:boolean outputPath:string?", false, false},
    ToolFacts{"hover.probePoint", "Probe a hover effect",
              "hoverChanged:boolean confidence:number diffScore:number changedPixelRatio:number workflowHint:string",
              false, false},
    ToolFacts{"hover.sweepRegion", "Sweep a region for hover effects",
              "steps:integer elapsedMs:integer boxes:array diffScore:number changedPixelRatio:number "
              "workflowHint:string",
              false, false},
    ToolFacts{"wait_for", "Wait for a window, element or page", "met:boolean condition:string waitedMs:integer checks:integer",
              true, true},
};

}  // namespace

const ToolFacts* toolFacts(std::string_view method) {
  for (const auto& facts : kFacts)
    if (facts.method == method) return &facts;
  return nullptr;
}

Json outputSchema(const ToolFacts& facts) {
  Json properties = Json::object();
  Json required = Json::array();
  std::istringstream members{std::string(facts.result)};
  for (std::string member; members >> member;) {
    const auto colon = member.find(':');
    const std::string name = member.substr(0, colon);
    std::string type = member.substr(colon + 1);
    const bool nullable = !type.empty() && type.back() == '?';
    if (nullable) type.pop_back();
    properties[name] = Json{{"type", nullable ? Json::array({type, "null"}) : Json(type)}};
    required.push_back(name);
  }
  // A tool error's structured content is {code, message, data}: hosts hold it to the schema too.
  const Json failed{{"properties", {{"code", {{"type", "integer"}}}, {"message", {{"type", "string"}}}}},
                    {"required", {"code", "message"}}};
  return Json{{"type", "object"},
              {"anyOf", {{{"properties", std::move(properties)}, {"required", std::move(required)}}, failed}}};
}

}  // namespace mirvane::mcp
