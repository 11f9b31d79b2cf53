#pragma once
// The helper's methods as MCP tools: their names, input schemas and hints, all read from the
// method table.
#include <string>
#include <string_view>

#include "base/Json.h"
#include "router/MethodTable.h"

namespace mirvane::mcp {

// "browser.clickPageElement" -> "browser_click_page_element": the names the helper's own messages
// use for its tools ("Call browser_navigate or browser_new_tab", "call record_stop first").
std::string toolName(std::string_view method);

// The JSON Schema of a method's arguments.
Json inputSchema(const MethodSpec& method);

// One tool as tools/list shows it: its name, title, description, schemas and hints, the title,
// result schema and the hints beyond `effect` from the row of `method` in the tool facts.
Json toolEntry(std::string name, std::string_view method, std::string_view description, Json input, Effect effect);

// The "tools" array of tools/list: every method but "hello", in the table's order.
Json toolList();

// The method behind a tool name, or nullptr.
const MethodSpec* findTool(std::string_view name);

}  // namespace mirvane::mcp
