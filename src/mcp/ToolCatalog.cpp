#include "mcp/ToolCatalog.h"

#include <cctype>
#include <unordered_map>

#include "mcp/ToolFacts.h"

namespace mirvane::mcp {
namespace {

// Asks who the helper is: a question of its own protocol, not a tool.
constexpr std::string_view kNotATool = "hello";

const char* jsonType(ParamType type) {
  switch (type) {
    case ParamType::string: return "string";
    case ParamType::integer: return "integer";
    case ParamType::number: return "number";
    case ParamType::boolean: return "boolean";
  }
  return "string";
}


const std::unordered_map<std::string, const MethodSpec*>& toolIndex() {
  static const auto index = [] {
    std::unordered_map<std::string, const MethodSpec*> map;
    for (const auto& row : methodTable())
      if (row.name != kNotATool) map.emplace(toolName(row.name), &row);
    return map;
  }();
  return index;
}

}  // namespace

std::string toolName(std::string_view method) {
  std::string name;
  for (char c : method) {
    if (c == '.') {
      name.push_back('_');
    } else if (std::isupper(static_cast<unsigned char>(c))) {
      name.push_back('_');
      name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else {
      name.push_back(c);
    }
  }
  return name;
}

Json inputSchema(const MethodSpec& method) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const auto& p : method.params) {
    Json property{{"type", jsonType(p.type)}, {"description", p.description}};
    if (!p.words.empty()) property["enum"] = p.words;
    if (!p.defaultValue.is_null()) property["default"] = p.defaultValue;
    properties[std::string(p.name)] = std::move(property);
    if (p.required) required.push_back(p.name);
  }
  Json schema{{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) schema["required"] = std::move(required);
  schema["additionalProperties"] = false;
  return schema;
}

Json toolEntry(std::string name, std::string_view method, std::string_view description, Json input, Effect effect) {
  const ToolFacts* facts = toolFacts(method);
  Json tool{{"name", std::move(name)}};
  if (facts) tool["title"] = facts->title;
  tool["description"] = description;
  tool["inputSchema"] = std::move(input);
  if (facts) tool["outputSchema"] = outputSchema(*facts);
  // Without a row the protocol's cautious defaults stand: not idempotent, open world.
  tool["annotations"] = Json{{"readOnlyHint", effect == Effect::reads},
                             {"destructiveHint", effect == Effect::destroys},
                             {"idempotentHint", facts && facts->idempotent},
                             {"openWorldHint", !facts || facts->openWorld}};
  return tool;
}

Json toolList() {
  Json tools = Json::array();
  for (const auto& row : methodTable())
    if (row.name != kNotATool)
      tools.push_back(toolEntry(toolName(row.name), row.name, row.description, inputSchema(row), row.effect));
  return tools;
}

const MethodSpec* findTool(std::string_view name) {
  const auto& index = toolIndex();
  auto it = index.find(std::string(name));
  return it == index.end() ? nullptr : it->second;
}

}  // namespace mirvane::mcp
