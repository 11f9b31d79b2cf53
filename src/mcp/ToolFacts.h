#pragma once
// What tools/list says about each tool beyond its arguments: a title for people, the shape of its
// result (outputSchema) and the hints a host uses to decide whether to ask before running it. One
// row per tool, keyed by the helper's method name ("wait_for" for the front end's own tool).
#include <string_view>

#include "base/Json.h"

namespace mirvane::mcp {

struct ToolFacts {
  std::string_view method;
  std::string_view title;
  // The members every result has, each "name:type" with type one of integer, number, string,
  // boolean, array, object, and a "?" after it when the member may be null. Results may have more.
  std::string_view result;
  bool idempotent;  // running it again with the same arguments changes nothing more
  bool openWorld;   // it reaches beyond this desktop (web pages)
};

// The row of `method`, or nullptr.
const ToolFacts* toolFacts(std::string_view method);

// The JSON Schema of the structured content of the tool with `facts`: its result, or the
// {code, message, data} of a tool error.
Json outputSchema(const ToolFacts& facts);

}  // namespace mirvane::mcp
