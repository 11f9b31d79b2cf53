#pragma once
// The Model Context Protocol front end: what an MCP client (an agent's host) asks of the helper.
// It answers the MCP lifecycle and tool requests and runs each tool call as the method of the same
// name through the router; McpSession carries the messages.
#include <atomic>
#include <optional>
#include <string>

#include "base/Json.h"
#include "mcp/WaitFor.h"
#include "platform/Clock.h"
#include "rpc/Dispatcher.h"
#include "rpc/Params.h"

namespace mirvane::mcp {

class McpServer final : public Dispatcher {
 public:
  // `helper` runs the helper's methods (the router); `clock` paces the tools that wait.
  McpServer(Dispatcher& helper, Clock& clock) : helper_(helper), waitFor_(helper, clock) {}

  // The result of an MCP request, or a HelperError (methodNotFound for one it does not serve).
  // Only "tools/call" reaches the helper's methods; the others may be asked from any thread.
  Json dispatch(const std::string& method, const Params& params) override;
  // MCP is JSON-RPC proper: a notification gets no answer.
  bool answersNotifications() const override { return false; }

  // The revision answered to a client that asks for `requested`.
  static std::string negotiatedRevision(const std::string& requested);

 private:
  Json initialize(const Params& params);
  static Json listTools(const Params& params);
  Json callTool(const Params& params);
  // The image content of a capture's picture, re-encoded for the agent, when it can be read; the
  // result then says the picture's size and how its pixels map to screen points ("picture"), or
  // else why there is none ("pictureMissing").
  std::optional<Json> attachedPicture(Json& result);
  // A link to a file the capture wrote, so that a host can show or keep it without asking again.
  static Json fileLink(const std::string& path);
  // The picture's scale rule in words, for hosts that hand the model only text.
  static std::string pictureSentence(const Json& picture);

  Dispatcher& helper_;
  WaitFor waitFor_;
  // Whether the revision agreed on has resource links (set by initialize, read by tool calls on
  // the serving thread).
  std::atomic<bool> linksResources_{false};
};

}  // namespace mirvane::mcp
