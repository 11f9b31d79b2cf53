// The method table is the one list of methods: the router serves exactly its rows, the MCP tools
// are exactly its rows but "hello", and the README's method table is printed from it.
#include "router/MethodTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <stdexcept>

#include "mcp/ToolCatalog.h"
#include "platform/fake/FakeDesktop.h"
#include "router/HelperRouter.h"
#include "rpc/HelperError.h"

namespace mirvane {
namespace {

TEST(MethodTableTest, EveryRowIsServedAndIsATool_EveryToolIsARow) {
  fake::FakeDesktop desktop;
  HelperRouter router(desktop.platform(), Audience::agent);
  std::set<std::string> names;
  for (const auto& row : methodTable()) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_TRUE(names.insert(std::string(row.name)).second) << "listed twice";
    EXPECT_EQ(findMethod(row.name), &row);
    EXPECT_FALSE(row.description.empty());
    for (const auto& p : row.params) EXPECT_FALSE(p.description.empty()) << p.name;
    if (row.name != "hello") {
      EXPECT_EQ(mcp::findTool(mcp::toolName(row.name)), &row);
    }
  }
  EXPECT_EQ(names.size(), 69u);
  EXPECT_EQ(mcp::findTool("hello"), nullptr);

  Json tools = mcp::toolList();
  EXPECT_EQ(tools.size(), methodTable().size() - 1);
  for (const auto& tool : tools) {
    const MethodSpec* row = mcp::findTool(tool["name"].get<std::string>());
    ASSERT_NE(row, nullptr) << tool["name"];
    SCOPED_TRACE(std::string(row->name));
    const Json& schema = tool["inputSchema"];
    EXPECT_EQ(schema["type"], "object");
    EXPECT_EQ(schema["additionalProperties"], false);
    ASSERT_EQ(schema["properties"].size(), row->params.size());
    Json required = Json::array();
    for (const auto& p : row->params) {
      const Json& property = schema["properties"][std::string(p.name)];
      EXPECT_EQ(property["description"], p.description) << p.name;
      EXPECT_EQ(property.value("default", Json()), p.defaultValue) << p.name;
      const char* type = p.type == ParamType::string    ? "string"
                         : p.type == ParamType::integer ? "integer"
                         : p.type == ParamType::number  ? "number"
                                                        : "boolean";
      EXPECT_EQ(property["type"], type) << p.name;
      if (p.required) required.push_back(p.name);
    }
    EXPECT_EQ(schema.value("required", Json::array()), required);
  }
  // One schema written out in full, as an agent receives it.
  EXPECT_EQ(mcp::inputSchema(*findMethod("mouse.drag")), Json::parse(R"json({
    "type": "object",
    "properties": {
      "fromX": {"type": "integer", "description": "start x in screen points", "default": 0},
      "fromY": {"type": "integer", "description": "start y in screen points", "default": 0},
      "toX": {"type": "integer", "description": "end x in screen points", "default": 0},
      "toY": {"type": "integer", "description": "end y in screen points", "default": 0},
      "durationMs": {"type": "integer", "description": "length of the drag (at least 50)", "default": 300}
    },
    "additionalProperties": false
  })json"));
}

// Every row reads each member it declares exactly once, into its service's typed arguments, and
// reads nothing else: so the row's default is the one the service runs with (no service sees the
// request to read a default of its own), and the schemas printed from the row tell the truth. A
// refusal is a HelperError, never a crash or a mistake of the table.
TEST(MethodTableTest, EveryRowReadsEachDeclaredMemberOnce) {
  fake::FakeDesktop desktop;
  HelperRouter router(desktop.platform(), Audience::agent);
  for (const auto& row : methodTable()) {
    SCOPED_TRACE(std::string(row.name));
    // Only the required members are given, each of its type, so that every other one is read as absent.
    Json given = Json::object();
    for (const auto& p : row.params)
      if (p.required) given[std::string(p.name)] = p.type == ParamType::integer ? Json(1) : Json("x");
    const Params params(given);
    const MethodArgs args(params, row);
    try {
      row.call(router, args);
    } catch (const HelperError& error) {
      EXPECT_NE(error.kind(), HelperError::Kind::methodNotFound);
    } catch (const std::logic_error& error) {
      ADD_FAILURE() << error.what();
    } catch (const std::exception&) {
      // A platform failure on the fake desktop is the operation's business, not the table's.
    }
    std::multiset<std::string_view> read(args.membersRead().begin(), args.membersRead().end());
    for (const auto& p : row.params) EXPECT_EQ(read.count(p.name), 1u) << p.name;
    EXPECT_EQ(read.size(), row.params.size());
  }
}

TEST(MethodTableTest, DefaultsAndRequiredStringsComeFromTheRow) {
  fake::FakeDesktop desktop;
  HelperRouter router(desktop.platform(), Audience::agent);
  // A mistyped member counts as absent and gets the row's default, as the helper always did.
  EXPECT_EQ(router.dispatch("keyboard.syncHangul", Params(Json{{"korean", "yes"}}))["korean"], false);
  EXPECT_EQ(router.dispatch("keyboard.syncHangul", Params(Json{{"korean", 1}}))["korean"], true);
  try {
    router.dispatch("image.jpeg", Params(Json{{"maxWidth", 10}}));
    ADD_FAILURE() << "no error";
  } catch (const HelperError& error) {
    EXPECT_EQ(error.errorDescription(), "Missing string param 'imagePath'");
  }
  // "window.listChildren" without a handle looks for window 0.
  try {
    router.dispatch("window.listChildren", Params());
    ADD_FAILURE() << "no error";
  } catch (const HelperError& error) {
    EXPECT_EQ(error.errorDescription(), "Window not found");
  }
}

TEST(MethodTableTest, ToolNamesAreTheNamesTheHelpersMessagesUse) {
  const std::pair<const char*, const char*> cases[] = {
      {"browser.newTab", "browser_new_tab"},     {"browser.clickPageElement", "browser_click_page_element"},
      {"record.stop", "record_stop"},            {"keyboard.type", "keyboard_type"},
      {"mouse.getPosition", "mouse_get_position"}, {"ax.find", "ax_find"},
  };
  for (const auto& [method, tool] : cases) EXPECT_EQ(mcp::toolName(method), tool);
  std::set<std::string> tools;
  for (const auto& row : methodTable()) EXPECT_TRUE(tools.insert(mcp::toolName(row.name)).second) << row.name;

  // Descriptions that point the agent at another tool name one that exists.
  std::set<std::string> areas;
  for (const auto& row : methodTable()) areas.insert(std::string(row.name.substr(0, row.name.find('.'))));
  const std::regex toolWord(R"(\b([a-z]+)_[a-z_]+\b)");
  auto checkText = [&](std::string_view text) {
    std::string s(text);
    for (std::sregex_iterator it(s.begin(), s.end(), toolWord), end; it != end; ++it) {
      if (areas.count((*it)[1].str())) {
        EXPECT_TRUE(tools.count(it->str())) << it->str() << " in: " << s;
      }
    }
  };
  for (const auto& row : methodTable()) {
    checkText(row.description);
    for (const auto& p : row.params) checkText(p.description);
  }
}

// The parent that starts `serve` keeps the methods it knows; the tools only agents get are
// refused there as unknown methods, and served to the MCP front end.
TEST(MethodTableTest, TheParentIsOfferedItsOwnMethodsAndNotTheAgentsTools) {
  fake::FakeDesktop desktop;
  HelperRouter parent(desktop.platform());
  std::set<std::string> agentsOnly;
  size_t parentMethods = 0;
  for (const auto& row : methodTable()) {
    if (row.agentsOnly) agentsOnly.insert(std::string(row.name));
    else ++parentMethods;
  }
  EXPECT_EQ(parentMethods, 60u);
  EXPECT_EQ(agentsOnly, (std::set<std::string>{"window.close", "window.move", "window.resize", "window.minimize",
                                               "window.maximize", "window.restore", "browser.typeInPageElement",
                                               "browser.selectOption", "browser.pressKey"}));
  for (const auto& name : agentsOnly) {
    SCOPED_TRACE(name);
    try {
      parent.dispatch(name, Params(Json{{"handle", 1}}));
      ADD_FAILURE() << "served to the parent";
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code(), -32601);
    }
  }
  HelperRouter agent(desktop.platform(), Audience::agent);
  try {
    agent.dispatch("window.close", Params(Json{{"handle", 1}}));
  } catch (const HelperError& e) {
    EXPECT_NE(e.code(), -32601) << "the agent's router has the row";
  }
}

// The README's method table, as printed from the rows.
std::string markdownTable() {
  auto type = [](const ParamSpec& p) -> std::string {
    if (!p.words.empty()) {
      std::string words;
      for (auto w : p.words) words += (words.empty() ? "" : "/") + std::string(w);
      return words;
    }
    switch (p.type) {
      case ParamType::string: return "string";
      case ParamType::integer: return "integer";
      case ParamType::number: return "number";
      case ParamType::boolean: return "boolean";
    }
    return "";
  };
  std::string out = "| Method | Parameters | What it does |\n|---|---|---|\n";
  for (const auto& row : methodTable()) {
    std::string params;
    for (const auto& p : row.params) {
      if (!params.empty()) params += ", ";
      params += "`" + std::string(p.name) + "` " + type(p);
      if (p.required) params += " (required)";
      else if (!p.defaultValue.is_null()) params += " = " + p.defaultValue.dump();
    }
    out += "| " + std::string(row.name) + (row.agentsOnly ? " (MCP only)" : "") + " | " + params + " | " + std::string(row.description) + " |\n";
  }
  return out;
}

TEST(MethodTableTest, ReadmeMethodTableIsPrintedFromTheRows) {
  std::ifstream in(std::string(MIRVANE_SOURCE_DIR) + "/README.md");
  std::string readme{std::istreambuf_iterator<char>(in), {}};
  const std::string expected = markdownTable();
  const std::string header = "| Method | Parameters | What it does |";
  auto start = readme.find(header);
  ASSERT_NE(start, std::string::npos) << "README.md has no method table; it should read:\n" << expected;
  auto end = readme.find("\n\n", start);
  std::string actual = readme.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
  EXPECT_EQ(actual, expected) << "README.md's method table should read:\n" << expected;
}

}  // namespace
}  // namespace mirvane
