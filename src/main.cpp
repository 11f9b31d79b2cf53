// Process entry: the help switches, then the router and the stdio loop on the real desktop.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "mcp/McpServer.h"
#include "mcp/McpSession.h"
#include "platform/common/StopSignals.h"
#include "platform/linux/LinuxDesktop.h"
#include "router/HelperRouter.h"
#include "rpc/RpcServer.h"

namespace {

// How long the loop waits for a request before it takes in the accessibility events that
// applications sent meanwhile.
constexpr std::chrono::seconds kEventIntake{1};

constexpr char kUsage[] = "MirvaneMacHelper — macOS automation helper for Mirvane MCP\nUsage: MirvaneMacHelper serve\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stderr);
      return 0;
    }
  }
  // "mcp" speaks the Model Context Protocol to an agent's host; any other word serves the
  // helper's own protocol, as it always has.
  const bool mcp = argc > 1 && std::strcmp(argv[1], "mcp") == 0;
  // A parent that closed our standard output makes a write fail; the loop then ends quietly.
  signal(SIGPIPE, SIG_IGN);
  // Responses go to a private duplicate of standard output, and descriptor 1 then points at
  // standard error: library chatter, children and a file named /dev/stdout cannot split a response.
  int responses = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (responses >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
  else responses = STDOUT_FILENO;
  mirvane::endInputOnStopSignals(STDIN_FILENO);
  try {
    mirvane::linux_backend::LinuxDesktop desktop;
    mirvane::HelperRouter router(desktop.platform());
    mirvane::Accessibility& accessibility = desktop.platform().accessibility;
    mirvane::IdleTask intake{kEventIntake, [&accessibility] { return accessibility.takesReports(); },
                             [&accessibility] { accessibility.takeInReports(); }};
    if (mcp) {
      mirvane::mcp::McpServer mcpFrontEnd(router, desktop.platform().clock);
      mirvane::mcp::McpSession::serve(mcpFrontEnd, STDIN_FILENO, responses, intake);
    } else {
      mirvane::RpcServer server(router);
      server.setIdleTask(intake);
      server.runStdio(STDIN_FILENO, responses);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "helper failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
