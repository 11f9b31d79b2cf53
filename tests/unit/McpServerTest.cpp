#include "mcp/McpServer.h"
#include "mcp/McpSession.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "mcp/ToolCatalog.h"
#include "platform/fake/FakeDesktop.h"
#include "router/HelperRouter.h"
#include "router/MethodTable.h"
#include "rpc/RpcServer.h"
#include "support/Base64Decode.h"
#include "ScopedTempDir.h"

namespace mirvane::mcp {
namespace {

using fake::FakeDesktop;
using fake::FakeWindowServer;

// Whether `value` fits `schema`, for the schemas tools/list gives: types (one or a list),
// required members and the types of the members named.
bool fits(const Json& value, const Json& schema, std::string& why) {
  auto typeFits = [&](const std::string& type) {
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    if (type == "string") return value.is_string();
    if (type == "boolean") return value.is_boolean();
    if (type == "integer") return value.is_number_integer();
    if (type == "number") return value.is_number();
    return type == "null" && value.is_null();
  };
  const Json& type = schema["type"];
  bool typed = false;
  for (const auto& t : type.is_array() ? type : Json::array({type})) typed = typed || typeFits(t.get<std::string>());
  if (!typed) {
    why = value.dump() + " is not " + type.dump();
    return false;
  }
  if (!value.is_object()) return true;
  if (schema.contains("anyOf")) {
    std::string whyNot;
    for (const auto& alternative : schema["anyOf"]) {
      Json typed = alternative;
      typed["type"] = "object";
      if (fits(value, typed, whyNot)) return true;
      why += (why.empty() ? "" : "; ") + whyNot;
    }
    return false;
  }
  for (const auto& name : schema.value("required", Json::array()))
    if (!value.contains(name)) {
      why = "no member " + name.get<std::string>();
      return false;
    }
  const Json properties = schema.value("properties", Json::object());
  for (auto it = properties.begin(); it != properties.end(); ++it)
    if (value.contains(it.key()) && !fits(value[it.key()], it.value(), why)) {
      why = it.key() + ": " + why;
      return false;
    }
  return true;
}

class McpServerTest : public ::testing::Test {
 protected:
  // Every message the session sends for one line, with the tool calls it queued run.
  std::vector<Json> exchangeLine(const std::string& line) {
    sent.clear();
    session.receive(line);
    session.runQueued();
    return sent;
  }
  // One request through the same session code as the process, and its answer (if any).
  std::optional<Json> exchange(const Json& request) {
    auto answers = exchangeLine(request.dump());
    if (answers.empty()) return std::nullopt;
    EXPECT_EQ(answers.size(), 1u);
    return answers.back();
  }
  Json request(const std::string& method, const Json& params = Json::object()) {
    auto answer = exchange(Json{{"jsonrpc", "2.0"}, {"id", nextId++}, {"method", method}, {"params", params}});
    EXPECT_TRUE(answer);
    return answer ? *answer : Json();
  }
  Json callTool(const std::string& name, const Json& arguments = Json::object()) {
    Json answer = request("tools/call", Json{{"name", name}, {"arguments", arguments}});
    EXPECT_TRUE(answer.contains("result")) << answer.dump();
    return answer["result"];
  }

  testing::ScopedTempDir temp;
  FakeDesktop desktop;
  HelperRouter router{desktop.platform(), Audience::agent};
  McpServer mcp{router, desktop.clock};
  std::vector<Json> sent;
  std::function<void(const Json&)> onSend;  // sees each message as it is sent
  McpSession session{mcp, [this](const std::string& line) {
                       sent.push_back(Json::parse(line));
                       if (onSend) onSend(sent.back());
                     }};
  int nextId = 1;
};

TEST_F(McpServerTest, InitializeAnswersTheClientsRevisionWhenKnownElseTheNewest) {
  const struct {
    Json asked;
    std::string answered;
  } cases[] = {
      {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
      {"2025-11-25", "2025-11-25"}, {"1999-01-01", "2025-11-25"}, {nullptr, "2025-11-25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked.dump());
    Json params{{"capabilities", Json::object()}, {"clientInfo", {{"name", "t"}, {"version", "1"}}}};
    if (!c.asked.is_null()) params["protocolVersion"] = c.asked;
    Json result = request("initialize", params)["result"];
    EXPECT_EQ(result["protocolVersion"], c.answered);
    EXPECT_EQ(result["serverInfo"]["name"], "MirvaneMacHelper");
    EXPECT_TRUE(result["serverInfo"]["version"].is_string());
    EXPECT_TRUE(result["capabilities"]["tools"].is_object());
    EXPECT_NE(result["instructions"].get<std::string>().find("stop"), std::string::npos);
  }
}

TEST_F(McpServerTest, NotificationsAreNeverAnsweredAndUnknownRequestsAreMethodNotFound) {
  for (const char* method : {"notifications/initialized", "notifications/cancelled", "notifications/unheard-of"}) {
    SCOPED_TRACE(method);
    EXPECT_FALSE(exchange(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", {{"requestId", 3}}}}));
  }
  // A tool call sent as a notification still runs, but is not answered.
  EXPECT_FALSE(exchange(Json{{"jsonrpc", "2.0"},
                             {"method", "tools/call"},
                             {"params", {{"name", "clipboard_set_text"}, {"arguments", {{"text", "quiet"}}}}}}));
  EXPECT_EQ(desktop.pasteboard.text, "quiet");

  EXPECT_EQ(request("ping"), (Json{{"jsonrpc", "2.0"}, {"result", Json::object()}, {"id", 1}}));
  Json unknown = request("resources/list");
  EXPECT_EQ(unknown["error"]["code"], -32601);
  // The helper's own methods are tools here, not requests.
  EXPECT_EQ(request("mouse.getPosition")["error"]["code"], -32601);
}

TEST_F(McpServerTest, ToolListHasOneToolPerMethodButHelloWithSchemaAndHints) {
  Json tools = request("tools/list")["result"]["tools"];
  std::set<std::string> names;
  for (const auto& tool : tools) {
    names.insert(tool["name"].get<std::string>());
    EXPECT_EQ(tool["inputSchema"]["type"], "object") << tool["name"];
    EXPECT_TRUE(tool["annotations"]["readOnlyHint"].is_boolean());
    EXPECT_TRUE(tool["annotations"]["destructiveHint"].is_boolean());
  }
  EXPECT_EQ(names.size(), methodTable().size());  // the methods but hello, and wait_for
  EXPECT_FALSE(names.count("hello"));

  auto tool = [&](const std::string& name) {
    for (const auto& t : tools)
      if (t["name"] == name) return t;
    ADD_FAILURE() << name << " missing";
    return Json();
  };
  Json click = tool("mouse_click")["inputSchema"];
  EXPECT_EQ(click["properties"]["button"]["enum"], Json::array({"left", "right"}));
  EXPECT_EQ(click["properties"]["action"]["default"], "click");
  EXPECT_EQ(click["properties"]["x"]["type"], "integer");
  EXPECT_FALSE(click.contains("required"));
  EXPECT_EQ(click["additionalProperties"], false);

  Json type = tool("keyboard_type")["inputSchema"];
  EXPECT_EQ(type["required"], Json::array({"text"}));
  EXPECT_EQ(type["properties"]["method"]["enum"], Json::array({"auto", "set_value", "keys", "paste"}));
  EXPECT_EQ(type["properties"]["delayMs"]["default"], 0);

  Json ocr = tool("ocr_recognize")["inputSchema"];
  EXPECT_EQ(ocr["properties"]["pixelScale"], (Json{{"type", "number"},
                                                    {"description", ocr["properties"]["pixelScale"]["description"]},
                                                    {"default", 1.0}}));
  EXPECT_EQ(tool("ax_find")["inputSchema"]["properties"]["matchMode"]["enum"],
            Json::array({"contains", "exact", "startswith"}));
  EXPECT_EQ(tool("ax_list")["inputSchema"]["properties"]["maxResults"]["default"], 100);
  EXPECT_EQ(tool("window_list")["inputSchema"]["properties"], Json::object());

  auto hints = [](bool readOnly, bool destructive, bool idempotent, bool openWorld) {
    return Json{{"readOnlyHint", readOnly},
                {"destructiveHint", destructive},
                {"idempotentHint", idempotent},
                {"openWorldHint", openWorld}};
  };
  EXPECT_EQ(tool("capture_screen")["annotations"], hints(true, false, true, false));
  EXPECT_EQ(tool("mouse_move")["annotations"], hints(false, false, true, false));
  EXPECT_EQ(tool("ax_click")["annotations"], hints(false, true, false, false));
  EXPECT_EQ(tool("browser_navigate")["annotations"], hints(false, false, false, true));
  EXPECT_EQ(tool("wait_for")["annotations"], hints(true, false, true, true));
  for (const auto& t : tools) {
    SCOPED_TRACE(t["name"].get<std::string>());
    EXPECT_TRUE(t["title"].is_string());
    EXPECT_EQ(t["outputSchema"]["type"], "object");
    EXPECT_FALSE(t["outputSchema"]["anyOf"][0]["required"].empty());
  }
  EXPECT_EQ(tool("mouse_get_position")["outputSchema"]["anyOf"][0],
            (Json{{"properties", {{"x", {{"type", "integer"}}}, {"y", {{"type", "integer"}}}}}, {"required", {"x", "y"}}}));
  EXPECT_EQ(tool("mouse_get_position")["outputSchema"]["anyOf"][1]["required"], Json::array({"code", "message"}));
  EXPECT_EQ(tool("clipboard_get_text")["outputSchema"]["anyOf"][0]["properties"]["text"]["type"],
            Json::array({"string", "null"}));
}

TEST_F(McpServerTest, ToolResultIsStructuredContentAndTheSameJsonAsText) {
  Json result = callTool("keyboard_sync_hangul", {{"korean", true}});
  EXPECT_EQ(result["isError"], false);
  Json expected{{"ok", true}, {"korean", true}, {"note", "best-effort"}};
  EXPECT_EQ(result["structuredContent"], expected);
  ASSERT_EQ(result["content"].size(), 1u);
  EXPECT_EQ(result["content"][0]["type"], "text");
  EXPECT_EQ(Json::parse(result["content"][0]["text"].get<std::string>()), expected);

  callTool("mouse_move", {{"x", 321}, {"y", 123}, {"smooth", false}});
  ASSERT_FALSE(desktop.events.events.empty());
  EXPECT_EQ(desktop.events.events.back().x, 321);
  EXPECT_EQ(desktop.events.events.back().y, 123);
}

TEST_F(McpServerTest, HelperErrorsBecomeToolErrorsWithCodeMessageAndData) {
  Json notFound = callTool("window_get", {{"title", "Nowhere"}});
  EXPECT_EQ(notFound["isError"], true);
  EXPECT_EQ(notFound["content"][0], (Json{{"type", "text"}, {"text", "Window not found"}}));
  EXPECT_EQ(notFound["structuredContent"], (Json{{"code", 1002}, {"message", "Window not found"}}));

  desktop.accessibility.trusted = false;
  Json denied = callTool("ax_find", {{"name", "Save"}});
  EXPECT_EQ(denied["isError"], true);
  EXPECT_EQ(denied["structuredContent"]["code"], 1001);
  EXPECT_EQ(denied["structuredContent"]["data"]["stop"], true);
  EXPECT_EQ(denied["structuredContent"]["data"]["permission"], "Accessibility");
  // Hosts that hand the model only text still carry the stop to it.
  EXPECT_EQ(Json::parse(denied["content"][1]["text"].get<std::string>()), denied["structuredContent"]);

  // An unknown tool is the request's error, not the tool's.
  Json unknown = request("tools/call", {{"name", "mouse_teleport"}, {"arguments", Json::object()}});
  EXPECT_EQ(unknown["error"]["code"], -32602);
  EXPECT_EQ(unknown["error"]["message"], "Unknown tool: mouse_teleport");
  EXPECT_EQ(request("tools/call", {{"name", "mouse_move"}, {"arguments", "x=1"}})["error"]["code"], -32602);
}

TEST_F(McpServerTest, BadArgumentsAreRefusedBeforeTheMethodRuns) {
  desktop.pasteboard.text = "kept";
  const struct {
    const char* tool;
    Json arguments;
    const char* problem;
  } cases[] = {
      {"clipboard_set_text", Json::object(), "missing required argument 'text'"},
      {"clipboard_set_text", {{"text", nullptr}}, "argument 'text' must be a string, not null"},
      {"window_get", {{"pid", nullptr}}, "argument 'pid' must be an integer, not null"},
      {"clipboard_set_text", {{"text", 5}}, "argument 'text' must be a string"},
      {"clipboard_set_text", {{"text", "x"}, {"txt", "y"}}, "unknown argument 'txt' (accepted: text)"},
      {"clipboard_get_text", {{"text", "x"}}, "unknown argument 'text' (this tool takes no arguments)"},
      {"mouse_click", {{"x", "5"}}, "argument 'x' must be an integer"},
      {"mouse_click", {{"x", 10.5}}, "argument 'x' must be an integer"},
      {"mouse_click", {{"button", "middle"}}, "argument 'button' must be one of: left, right"},
      {"mouse_click", {{"smooth", true}}, "unknown argument 'smooth' (accepted: x, y, button, action)"},
      {"mouse_move", {{"smooth", "yes"}}, "argument 'smooth' must be a boolean (true or false)"},
      {"ocr_recognize", {{"imagePath", "/tmp/x.png"}, {"pixelScale", "2"}}, "argument 'pixelScale' must be a number"},
      {"keyboard_type", {{"method", "typing"}, {"delayMs", "5"}},
       "argument 'method' must be one of: auto, set_value, keys, paste; argument 'delayMs' must be an integer; "
       "missing required argument 'text'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
    size_t eventsBefore = desktop.events.events.size();
    Json result = callTool(c.tool, c.arguments);
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(result["structuredContent"]["code"], -32602);
    EXPECT_EQ(result["content"][0]["text"], "Invalid arguments for " + std::string(c.tool) + ": " + c.problem);
    EXPECT_EQ(desktop.events.events.size(), eventsBefore);
  }
  EXPECT_EQ(desktop.pasteboard.text, "kept");
}

TEST_F(McpServerTest, ArgumentsTheMethodsAcceptPassTheCheck) {
  // Words in any case, integral floats, numbers for number members.
  EXPECT_EQ(callTool("mouse_click", {{"button", "RIGHT"}, {"action", "DoubleClick"}, {"x", 3.0}, {"y", 4}})["isError"],
            false);
  EXPECT_EQ(desktop.events.events.back().button, MouseButton::right);
  EXPECT_EQ(callTool("window_get", {{"title", "Nowhere"}, {"pid", 4.0}})["structuredContent"]["code"], 1002);
  EXPECT_EQ(callTool("clipboard_set_text", {{"text", ""}})["isError"], false);
  EXPECT_EQ(desktop.pasteboard.text, "");
  EXPECT_EQ(request("tools/call", {{"name", "clipboard_get_text"}})["result"]["structuredContent"],
            (Json{{"text", ""}}));
}

TEST_F(McpServerTest, CaptureToolsAttachThePictureAsJpegAtMost1280WideAndSayItsScale) {
  desktop.screenImages.paint(2000, 100, 10, 200, 30);
  Json result = callTool("capture_region", {{"left", 0}, {"top", 0}, {"width", 2000}, {"height", 100}});
  ASSERT_EQ(result["isError"], false) << result.dump();
  ASSERT_EQ(result["content"].size(), 3u);
  const Json& image = result["content"][1];
  EXPECT_EQ(image["type"], "image");
  EXPECT_EQ(image["mimeType"], "image/jpeg");
  const Json& structured = result["structuredContent"];
  EXPECT_EQ(structured["width"], 2000);
  // The picture is 1280 wide for 2000 points: each of its pixels is 1.5625 points.
  EXPECT_EQ(structured["picture"],
            (Json{{"width", 1280}, {"height", 64}, {"pointsPerPixel", 1.5625}, {"originX", 0}, {"originY", 0}}));
  EXPECT_EQ(Json::parse(result["content"][0]["text"].get<std::string>()), structured);
  EXPECT_EQ(result["content"][2]["text"],
            "The attached picture is 1280x64 pixels; one of its pixels is 1.5625 screen points and its top-left "
            "corner is the screen point (0, 0): picture position (px, py) is the screen point (0 + px * 1.5625, "
            "0 + py * 1.5625), rounded.");

  auto bytes = testing_support::base64Decode(image["data"].get<std::string>());
  const std::string jpegPath = temp.file("attached.jpg");
  std::ofstream(jpegPath, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Image picture;
  ASSERT_EQ(desktop.imageCodec.decodeFile(jpegPath, picture), ImageLoad::decoded);
  EXPECT_EQ(picture.width, 1280);
  EXPECT_EQ(picture.height, 64);
  const uint8_t* p = picture.row(32) + 640 * 4;
  EXPECT_NEAR(p[1], 200, 8);  // the painted green, through JPEG

  // A picture that needs no shrinking maps one to one, from the region's own corner.
  Json small = callTool("capture_region", {{"left", 30}, {"top", 40}, {"width", 100}, {"height", 50}});
  EXPECT_EQ(small["structuredContent"]["picture"],
            (Json{{"width", 100}, {"height", 50}, {"pointsPerPixel", 1}, {"originX", 30}, {"originY", 40}}));

  // A tool that is not a capture attaches nothing, even when its result names an image.
  Json jpeg = callTool("image_jpeg", {{"imagePath", structured["imagePath"]}, {"maxWidth", 10}});
  EXPECT_EQ(jpeg["content"].size(), 1u);
  EXPECT_EQ(jpeg["structuredContent"]["width"], 10);
  EXPECT_FALSE(jpeg["structuredContent"].contains("picture"));
}

TEST_F(McpServerTest, CapturesLinkTheirFileInRevisionsThatHaveResourceLinks) {
  const std::string path = temp.file("a b%.png");
  for (const char* revision : {"2025-03-26", "2025-06-18", "2025-11-25"}) {
    SCOPED_TRACE(revision);
    std::remove(path.c_str());
    request("initialize", {{"protocolVersion", revision}});
    Json result = callTool("capture_region", {{"left", 0}, {"top", 0}, {"width", 30}, {"height", 20}, {"outputPath", path}});
    ASSERT_EQ(result["isError"], false) << result.dump();
    const Json& last = result["content"].back();
    if (std::string(revision) == "2025-03-26") {
      EXPECT_NE(last["type"], "resource_link");
      continue;
    }
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(last, (Json{{"type", "resource_link"},
                          {"uri", "file://" + path.substr(0, path.size() - 8) + "a%20b%25.png"},
                          {"name", "a b%.png"},
                          {"title", "The capture's PNG file"},
                          {"mimeType", "image/png"},
                          {"size", static_cast<int64_t>(file.tellg())}}));
  }
}

TEST_F(McpServerTest, WaitForWatchesUntilTheConditionHoldsOrTheTimeIsUp) {
  auto waitFor = [&](const Json& arguments) {
    return exchangeLine(Json{{"jsonrpc", "2.0"},
                             {"id", nextId++},
                             {"method", "tools/call"},
                             {"params", {{"name", "wait_for"}, {"arguments", arguments}, {"_meta", {{"progressToken", 1}}}}}}
                            .dump())
        .back()["result"];
  };
  // The window comes once a second has gone by; the wait sees it at its next check.
  onSend = [&](const Json& message) {
    if (message.value("method", "") == "notifications/progress" && message["params"]["progress"] >= 1000 &&
        desktop.windowServer.windows.empty())
      desktop.windowServer.windows.push_back(FakeWindowServer::window(7, 42, "Editor", "Notes - Editor", 0, 0, 300, 200));
  };
  Json appeared = waitFor({{"window", "notes"}, {"timeoutMs", 5000}});
  onSend = nullptr;
  EXPECT_EQ(appeared["isError"], false) << appeared.dump();
  EXPECT_EQ(appeared["structuredContent"], (Json{{"met", true}, {"condition", "window"}, {"waitedMs", 1250}, {"checks", 6}}));
  for (const auto& sleep : desktop.clock.sleeps()) EXPECT_EQ(sleep.durationMicros, 250'000);

  // Present all along: waiting for it to go runs out the time, the last pause cut to fit.
  desktop.clock.clearSleeps();
  Json stays = waitFor({{"window", "Notes"}, {"gone", true}, {"timeoutMs", 600}});
  EXPECT_EQ(stays["structuredContent"], (Json{{"met", false}, {"condition", "window"}, {"waitedMs", 600}, {"checks", 4}}));
  EXPECT_EQ(desktop.clock.sleeps().back().durationMicros, 100'000);

  desktop.windowServer.windows.clear();
  EXPECT_EQ(waitFor({{"window", "Notes"}, {"gone", true}})["structuredContent"]["met"], true);

  // An element of the frontmost application's window shows up a second into the wait.
  desktop.windowServer.windows = {FakeWindowServer::window(100, 42, "Mail", "Inbox", 0, 0, 800, 600)};
  desktop.workspace.apps = {{RunningApplication{42, "com.example.mail", "Mail"}}};
  desktop.workspace.frontPid = 42;
  auto inbox = desktop.accessibility.addChild(desktop.accessibility.addApplication(42, "Mail"), "AXWindow", "Inbox");
  inbox->box(0, 0, 800, 600);
  onSend = [&](const Json& message) {
    if (message.value("method", "") == "notifications/progress" && message["params"]["progress"] >= 1000 && inbox->children.empty())
      desktop.accessibility.addChild(inbox, "AXButton", "Send now")->box(10, 10, 80, 20);
  };
  Json element = waitFor({{"element", "send"}, {"timeoutMs", 5000}});
  onSend = nullptr;
  EXPECT_EQ(element["structuredContent"], (Json{{"met", true}, {"condition", "element"}, {"waitedMs", 1250}, {"checks", 6}}));
  desktop.accessibility.trusted = false;
  Json denied = waitFor({{"element", "send"}, {"gone", true}});
  EXPECT_EQ(denied["structuredContent"]["code"], 1001);
  desktop.accessibility.trusted = true;

  const struct {
    Json arguments;
    const char* problem;
  } refused[] = {
      {Json::object(), "give exactly one of window, element, text or pageLoaded"},
      {{{"window", "a"}, {"text", "b"}}, "give exactly one of window, element, text or pageLoaded"},
      {{{"window", 5}}, "argument 'window' must be a string"},
      {{{"window", "a"}, {"timeoutMs", "5"}}, "argument 'timeoutMs' must be an integer"},
      {{{"window", "a"}, {"title", "b"}}, "unknown argument 'title'"},
      {{{"pageLoaded", true}, {"gone", true}}, "a page cannot wait to stop loading"},
      {{{"window", "a"}, {"pid", 3}}, "pid goes with element"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.arguments.dump());
    Json result = callTool("wait_for", c.arguments);
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(result["content"][0]["text"], std::string("Invalid arguments for wait_for: ") + c.problem);
  }
}

TEST_F(McpServerTest, ResultsFitTheirOutputSchemas) {
  desktop.screens.setOneMainScreen(Rect{0, 0, 400, 300});
  desktop.screenImages.paint(400, 300, 0, 0, 0);
  desktop.windowServer.windows = {FakeWindowServer::window(100, 42, "Mail", "Inbox", 0, 0, 300, 200)};
  desktop.workspace.apps = {{RunningApplication{42, "com.example.mail", "Mail"}}};
  desktop.workspace.frontPid = 42;
  auto inbox = desktop.accessibility.addChild(desktop.accessibility.addApplication(42, "Mail"), "AXWindow", "Inbox");
  inbox->box(0, 0, 300, 200);
  desktop.accessibility.addChild(inbox, "AXButton", "Send")->box(10, 10, 80, 20).pressable();
  Json tools = request("tools/list")["result"]["tools"];
  auto schemaOf = [&](const std::string& name) {
    for (const auto& t : tools)
      if (t["name"] == name) return t["outputSchema"];
    return Json();
  };
  const std::string capture = callTool("capture_region", {{"left", 0}, {"top", 0}, {"width", 50}, {"height", 40}})
                                  ["structuredContent"]["imagePath"];
  const struct {
    const char* tool;
    Json arguments;
  } calls[] = {
      {"window_get", {{"handle", 9999}}}, {"mouse_click", {{"x", "left"}}},  // tool errors fit too
      {"capabilities_get", {}}, {"permissions_status", {}}, {"permissions_request", {}}, {"mouse_get_position", {}},
      {"mouse_move", {{"x", 5}, {"smooth", false}}}, {"mouse_click", {{"x", 5}, {"y", 5}}}, {"mouse_drag", {}},
      {"mouse_scroll", {{"delta", 2}}}, {"keyboard_key_down", {{"key", "a"}}}, {"keyboard_key_up", {{"key", "a"}}},
      {"keyboard_press", {{"key", "Return"}}}, {"keyboard_hotkey", {{"keys", "Command+S"}}},
      {"keyboard_type", {{"text", "hi"}}}, {"observation_snapshot", {}}, {"keyboard_paste", {{"text", "x"}}},
      {"keyboard_get_state", {}}, {"keyboard_sync_caps", {}}, {"keyboard_sync_hangul", {}},
      {"clipboard_set_text", {{"text", "x"}}}, {"clipboard_get_text", {}}, {"capture_screen", {}},
      {"image_jpeg", {{"imagePath", capture}}}, {"capture_display", {}}, {"capture_window", {{"handle", 100}}},
      {"display_list", {}}, {"window_list", {}}, {"window_get", {{"handle", 100}}},
      {"window_list_children", {{"handle", 100}}}, {"window_client_to_screen", {{"handle", 100}}},
      {"window_focus", {{"handle", 100}}}, {"ax_find", {{"name", "Send"}}}, {"ax_list", {}},
      {"ax_click", {{"name", "Send"}}}, {"ax_click", {{"name", "Nothing here"}}}, {"ax_type", {{"name", "Send"}, {"text", "x"}}},
      {"ax_get_value", {{"name", "Send"}}}, {"ax_get_value", {{"name", "Nothing here"}}}, {"app_list", {}},
      {"app_find", {{"query", "mail"}}}, {"record_start", {}}, {"record_stop", {}}, {"record_stop", {}},
      {"hover_probe_point", {{"x", 20}, {"y", 20}}},
      {"hover_sweep_region", {{"left", 0}, {"top", 0}, {"width", 20}, {"height", 20}}},
      {"wait_for", {{"window", "Inbox"}}}, {"wait_for", {{"window", "Inbox"}, {"gone", true}, {"timeoutMs", 300}}},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
    Json result = callTool(c.tool, c.arguments.is_null() ? Json::object() : c.arguments);
    std::string why;
    EXPECT_TRUE(fits(result["structuredContent"], schemaOf(c.tool), why)) << why << " in " << result["structuredContent"];
  }
}

TEST_F(McpServerTest, ToolsThatWriteAFileNeverReplaceOne) {
  const std::string taken = temp.file("notes.txt");
  std::ofstream(taken) << "keep me";
  const std::string fresh = temp.file("fresh.png");
  const struct {
    const char* tool;
    Json arguments;
  } cases[] = {
      {"capture_region", {{"left", 0}, {"top", 0}, {"width", 10}, {"height", 10}, {"outputPath", taken}}},
      {"record_start", {{"outputPath", taken}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    Json result = callTool(c.tool, c.arguments);
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(result["structuredContent"]["code"], -32602);
    EXPECT_NE(result["content"][0]["text"].get<std::string>().find("never replaces a file"), std::string::npos);
    std::ifstream in(taken);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
  }
  // A path nobody has taken is written, as the tool's read-only hint allows.
  Json made = callTool("capture_region", {{"left", 0}, {"top", 0}, {"width", 10}, {"height", 10}, {"outputPath", fresh}});
  EXPECT_EQ(made["isError"], false) << made.dump();
  EXPECT_EQ(made["structuredContent"]["imagePath"], fresh);
  // Run again, the same path is now taken.
  EXPECT_EQ(callTool("capture_region", {{"left", 0}, {"top", 0}, {"width", 10}, {"height", 10}, {"outputPath", fresh}})
                ["isError"],
            true);
}

TEST_F(McpServerTest, TextsNameThisServersToolsAndPermissionErrorsTheToolThatAsks) {
  desktop.screenImages.paint(400, 300, 0, 0, 0);
  Json probe = callTool("hover_probe_point", {{"x", 100}, {"y", 60}});
  ASSERT_EQ(probe["isError"], false) << probe.dump();
  EXPECT_EQ(probe["structuredContent"]["workflowHint"], "Confirm with ax_click / ax_list when possible.");
  Json sweep = callTool("hover_sweep_region", {{"left", 0}, {"top", 0}, {"width", 40}, {"height", 40}});
  ASSERT_EQ(sweep["isError"], false) << sweep.dump();
  EXPECT_EQ(sweep["structuredContent"]["workflowHint"], "Use box centers with mouse_click; prefer ax_list when available.");
  // Every tool-like name in what the agent reads is a tool of ours.
  for (const Json* result : {&probe, &sweep}) {
    const std::string text = (*result)["content"][0]["text"];
    for (const char* foreign : {"uia_list", "mouse_click_verify"}) EXPECT_EQ(text.find(foreign), std::string::npos);
  }

  desktop.accessibility.trusted = false;
  Json denied = callTool("ax_list");
  EXPECT_EQ(denied["structuredContent"]["code"], 1001);
  const std::string message = denied["content"][0]["text"];
  EXPECT_NE(message.find("permissions_request"), std::string::npos) << message;
  EXPECT_NE(denied["structuredContent"]["data"]["howToFix"].get<std::string>().find("permissions_request"),
            std::string::npos);
  EXPECT_TRUE(findTool("permissions_request"));
}

TEST_F(McpServerTest, JsonRpcRulesOfEachRevision) {
  const Json pingBatch = Json::array({{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}},
                                      {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}},
                                      {{"jsonrpc", "2.0"}, {"id", "b"}, {"method", "nope"}}});
  auto error = [](const Json& id, int code) { return [=](const Json& m) { return m["id"] == id && m["error"]["code"] == code; }; };
  for (const char* revision : {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"}) {
    SCOPED_TRACE(revision);
    McpSession fresh{mcp, [this](const std::string& line) { sent.push_back(Json::parse(line)); }};
    auto exchangeIn = [&](const std::string& line) {
      sent.clear();
      fresh.receive(line);
      fresh.runQueued();
      return sent;
    };
    // Before a revision is agreed on, no batch is taken.
    EXPECT_TRUE(error(nullptr, -32600)(exchangeIn(pingBatch.dump()).at(0)));
    Json init{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", {{"protocolVersion", revision}}}};
    EXPECT_EQ(exchangeIn(init.dump()).at(0)["result"]["protocolVersion"], revision);

    const bool batches = std::string(revision) == "2025-03-26";
    auto batch = exchangeIn(pingBatch.dump());
    ASSERT_EQ(batch.size(), 1u);
    if (batches) {
      // One array answers the two requests; the notification gets nothing.
      EXPECT_EQ(batch[0], Json::array({{{"jsonrpc", "2.0"}, {"result", Json::object()}, {"id", 1}},
                                       {{"jsonrpc", "2.0"},
                                        {"error", {{"code", -32601}, {"message", "Method not found: nope"}}},
                                        {"id", "b"}}}));
    } else {
      EXPECT_TRUE(error(nullptr, -32600)(batch[0])) << batch[0];
    }

    const struct {
      const char* line;
      std::function<bool(const Json&)> answer;  // nullptr: none
    } cases[] = {
        {"[]", error(nullptr, -32600)},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"ping\",", error(nullptr, -32700)},
        {"{\"jsonrpc\":\"2.0\",\"id\":5,\"result\":{}}", nullptr},
        {"{\"jsonrpc\":\"2.0\",\"id\":6,\"error\":{\"code\":1,\"message\":\"x\"}}", nullptr},
        {"{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"ping\"}", error(nullptr, -32600)},
        {"{\"jsonrpc\":\"2.0\",\"id\":{\"a\":1},\"method\":\"ping\"}", error(nullptr, -32600)},
        {"{\"jsonrpc\":\"2.0\",\"id\":1.5,\"method\":\"ping\"}", error(nullptr, -32600)},
        {"{\"jsonrpc\":\"1.0\",\"id\":7,\"method\":\"ping\"}", error(7, -32600)},
        {"{\"id\":8,\"method\":\"ping\"}", error(8, -32600)},
        {"{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"ping\",\"params\":[1]}", error(9, -32602)},
        {"{\"jsonrpc\":\"2.0\",\"id\":10,\"method\":\"tools/list\",\"params\":{\"cursor\":\"next\"}}",
         error(10, -32602)},
        {"{\"jsonrpc\":\"2.0\",\"id\":\"s\",\"method\":\"ping\"}",
         [](const Json& m) { return m == Json{{"jsonrpc", "2.0"}, {"result", Json::object()}, {"id", "s"}}; }},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.line);
      auto answers = exchangeIn(c.line);
      if (!c.answer) {
        EXPECT_TRUE(answers.empty());
      } else {
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_TRUE(c.answer(answers[0])) << answers[0];
      }
    }
  }
}

TEST_F(McpServerTest, ToolCallsReportProgressAndACancelledOneStopsUnanswered) {
  desktop.screenImages.paint(400, 300, 0, 0, 0);
  auto sweep = [&](int id) {
    return Json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params",
                 {{"name", "hover_sweep_region"},
                  {"arguments", {{"left", 0}, {"top", 0}, {"width", 200}, {"height", 200}, {"step", 10}}},
                  {"_meta", {{"progressToken", "p" + std::to_string(id)}}}}}}
        .dump();
  };
  auto moves = [&] {
    size_t n = 0;
    for (const auto& e : desktop.events.events) n += e.kind == fake::PostedEvent::Kind::mouse;
    return n;
  };

  // Run to its end: progress rises to the last of its 400 steps, then the answer comes.
  auto whole = exchangeLine(sweep(1));
  ASSERT_GE(whole.size(), 3u);
  int64_t last = -1;
  for (size_t i = 0; i + 1 < whole.size(); ++i) {
    EXPECT_EQ(whole[i]["method"], "notifications/progress");
    EXPECT_EQ(whole[i]["params"]["progressToken"], "p1");
    EXPECT_EQ(whole[i]["params"]["total"], 400);
    EXPECT_GT(whole[i]["params"]["progress"].get<int64_t>(), last);
    last = whole[i]["params"]["progress"];
  }
  EXPECT_LE(whole.size(), 102u);  // at most one notification per percent
  EXPECT_EQ(whole.back()["id"], 1);
  EXPECT_EQ(whole.back()["result"]["structuredContent"]["steps"], 400);
  const size_t wholeMoves = moves();

  // Cancelled when a tenth is done: it stops at its next step and is never answered.
  onSend = [&](const Json& message) {
    if (message.value("method", "") == "notifications/progress" && message["params"]["progress"] >= 40)
      session.receive(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}})");
  };
  auto cancelled = exchangeLine(sweep(2));
  onSend = nullptr;
  for (const auto& message : cancelled) EXPECT_FALSE(message.contains("id")) << message;
  EXPECT_LT(moves() - wholeMoves, wholeMoves / 5);

  // A call cancelled while it waits its turn never runs; the server goes on serving.
  sent.clear();
  session.receive(sweep(3));
  session.receive(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})");
  const size_t before = moves();
  session.runQueued();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(moves(), before);
  EXPECT_EQ(request("ping")["result"], Json::object());
}

TEST_F(McpServerTest, ARecognitionCancelledMidwayStopsBetweenWordsUnanswered) {
  Image image;
  image.reshape(40, 20);
  const std::string path = temp.file("words.png");
  desktop.imageCodec.writePng(image, path);
  desktop.textRecognizer.words = 100;
  desktop.textRecognizer.millisPerWord = 20;
  desktop.textRecognizer.observations = {{"Save", 0.1, 0.8, 0.2, 0.1}};
  auto recognize = [&](int id) {
    return Json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params", {{"name", "ocr_recognize"}, {"arguments", {{"imagePath", path}}}}}}
        .dump();
  };

  // The cancellation arrives while the thirtieth word is read: the engine stops before the next.
  desktop.textRecognizer.beforeWord = [&](int64_t word) {
    if (word == 30) session.receive(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7}})");
  };
  const int64_t started = desktop.clock.nowMicros();
  EXPECT_TRUE(exchangeLine(recognize(7)).empty());
  EXPECT_EQ(desktop.textRecognizer.wordsRead, 30);
  EXPECT_EQ(desktop.clock.nowMicros() - started, 30 * 20'000);

  // The next recognition reads every word and is answered.
  desktop.textRecognizer.beforeWord = nullptr;
  auto answered = exchangeLine(recognize(8));
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0]["result"]["structuredContent"]["count"], 1);
  EXPECT_EQ(desktop.textRecognizer.wordsRead, 100);
}

TEST_F(McpServerTest, ALineOverTheBoundIsAnsweredAsInvalidAndTheNextOneIsRead) {
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  // The bound is the ping's own length: it is taken, one byte more is not.
  const std::string input = std::string(ping.size() + 1, 'x') + "\n" + ping + "\n" + std::string(70000, 'y');
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  std::thread writer([&] {
    EXPECT_TRUE(RpcServer::writeFully(in[1], input));
    ::close(in[1]);
  });
  McpSession::serve(mcp, in[0], out[1], IdleTask{}, ping.size());
  writer.join();
  ::close(in[0]);
  ::close(out[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);

  std::vector<Json> answers;
  for (size_t start = 0, feed; (feed = output.find('\n', start)) != std::string::npos; start = feed + 1)
    answers.push_back(Json::parse(output.substr(start, feed - start)));
  ASSERT_EQ(answers.size(), 3u) << output;
  for (size_t i : {0u, 2u}) {
    EXPECT_TRUE(answers[i]["id"].is_null());
    EXPECT_EQ(answers[i]["error"]["code"], -32600);
  }
  EXPECT_EQ(answers[1]["id"], 1);
  EXPECT_EQ(answers[1]["result"], Json::object());
}

}  // namespace
}  // namespace mirvane::mcp
