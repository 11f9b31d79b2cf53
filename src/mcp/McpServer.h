#pragma once
// The Model Context Protocol front end: what an MCP client (an agent's host) speaks to the helper
// over the same stdio loop as the helper's own protocol. It answers the MCP lifecycle and tool
// requests and runs each tool call as the method of the same name through the router.
#include <string>

#include "base/Json.h"
#include "rpc/Dispatcher.h"
#include "rpc/Params.h"

namespace mirvane::mcp {

class McpServer final : public Dispatcher {
 public:
  // `helper` runs the helper's methods (the router).
  explicit McpServer(Dispatcher& helper) : helper_(helper) {}

  Json dispatch(const std::string& method, const Params& params) override;
  bool answersNotifications() const override { return false; }

  // The revision answered to a client that asks for `requested`.
  static std::string negotiatedRevision(const std::string& requested);

 private:
  Json initialize(const Params& params) const;
  Json callTool(const Params& params);
  // The tool result of a capture, with its picture attached as image content when it can be read.
  void attachPicture(const Json& result, Json& content);

  Dispatcher& helper_;
};

}  // namespace mirvane::mcp
