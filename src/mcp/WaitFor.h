#pragma once
// The wait_for tool: waits, with a bounded time-out, until a window, an element or page text
// appears or goes, or the browser's page has finished loading, so that an agent need not poll
// after launching, clicking or navigating. Each condition is read through the helper's own
// methods, and only a condition seen holding is reported as met.
#include "base/Json.h"
#include "platform/Clock.h"
#include "rpc/Dispatcher.h"

namespace mirvane::mcp {

class WaitFor {
 public:
  WaitFor(Dispatcher& helper, Clock& clock) : helper_(helper), clock_(clock) {}

  // The tool as tools/list shows it.
  static Json tool();
  // Why `arguments` cannot be waited for, or empty.
  static std::string argumentProblems(const Json& arguments);
  // {"met", "condition", "waitedMs", "checks"} once the condition holds or the time is up.
  Json run(const Json& arguments);

 private:
  // Whether the condition holds now.
  bool holds(const Json& arguments);

  Dispatcher& helper_;
  Clock& clock_;
};

}  // namespace mirvane::mcp
