#pragma once
// One MCP client's session over a byte stream: the JSON-RPC rules of the revision agreed on, and
// the order in which work is done. The client may send while a tool runs: a ping or a
// cancellation is answered at once on the reading side, tool calls wait their turn and run one at
// a time on the serving thread (the helper's services are not shared between threads), each under
// a Cancellation that a notifications/cancelled stops at its next step and that reports progress
// to a client which gave a progress token.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/Json.h"
#include "mcp/McpServer.h"
#include "mcp/MessageRules.h"
#include "rpc/LineReader.h"

namespace mirvane::mcp {

class McpSession {
 public:
  // Every line the session sends goes to `send` (without its line feed), one call at a time.
  using Send = std::function<void(const std::string& line)>;
  McpSession(Dispatcher& server, Send send);
  ~McpSession();

  // Work for the serving thread while no tool call is waiting.
  void setIdleTask(IdleTask task) { idleTask_ = std::move(task); }

  // One line from the client: answered at once, or queued when it calls a tool.
  void receive(std::string_view line);
  // Runs the queued work until none is left.
  void runQueued();

  // Serves the client on `inFd` (read ahead on a thread of its own) and `outFd` until its input
  // ends or is swapped for an ended one, then finishes the queued work. Returns quietly when the
  // client has stopped reading. A line longer than `maxLineBytes` is answered with an error and
  // skipped, as the helper's own protocol does.
  static void serve(Dispatcher& server, int inFd, int outFd, IdleTask idleTask,
                    size_t maxLineBytes = LineReader::kMaxLineBytes);

 private:
  struct Job;
  void answerNow(const Message& message);
  // Waits for queued work or the end of input, doing the idle task meanwhile; false at the end.
  bool awaitWork();
  void endInput();
  void queue(std::unique_ptr<Job> job);
  // Stops the tool call a notifications/cancelled with these params names.
  void cancel(const Json& params);
  void run(Job& job);
  // The answer to one message of a batch, or null when it gets none.
  Json batchAnswer(const Json& value);
  // The result or error of a method; a tool call runs under `work` when one is given.
  Json answer(const Message& message);
  void send(const Json& message);

  Dispatcher& server_;  // the MCP front end, traced under --verbose
  Send send_;
  IdleTask idleTask_;
  std::string revision_;

  std::mutex sending_;  // one line at a time
  std::mutex mutex_;   // guards everything below
  std::condition_variable queued_;
  std::deque<std::unique_ptr<Job>> jobs_;
  Job* running_ = nullptr;
  bool inputEnded_ = false;
};

}  // namespace mirvane::mcp
