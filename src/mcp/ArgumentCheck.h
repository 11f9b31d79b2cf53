#pragma once
// Tool arguments held against the method's row before the method runs: the helper's own protocol
// reads a mistyped member as absent and goes on with its default, which an agent would never
// notice; a tool call says what is wrong instead, so the agent can correct itself.
#include <string>

#include "base/Json.h"
#include "router/MethodTable.h"

namespace mirvane::mcp {

// Every problem with `arguments` (an object) for `method`, joined into one message; empty when
// there is none. A null member is of the wrong type: the schemas allow no null.
std::string argumentProblems(const MethodSpec& method, const Json& arguments);

// Why an "outputPath" argument may not be used, or empty. A tool never replaces what is already
// at that path: a capture then only ever adds a file of its own, which keeps its read-only hint
// true whatever an agent passes.
std::string outputPathProblem(const Json& arguments);

}  // namespace mirvane::mcp
