#pragma once
// The helper's texts as an MCP client's agent reads them. The helper's messages name the tools of
// the server that usually starts it ("uia_list", "mouse_click_verify"); an agent here only has this
// server's tools, so every such name is turned into the tool of ours that does that job.
#include <string>

#include "base/Json.h"

namespace mirvane::mcp {

// `value` with every tool name in its strings (keys left alone) replaced by one of this server's.
Json withOurToolNames(const Json& value);

// The advice added to a missing-permission error: the tool that asks for it.
extern const char kPermissionToolAdvice[];

}  // namespace mirvane::mcp
