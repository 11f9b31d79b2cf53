// Process entry: the command line, then the router and the stdio loop on the real desktop.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "base/Version.h"
#include "mcp/McpServer.h"
#include "mcp/McpSession.h"
#include "platform/common/StopSignals.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/wayland/WaylandDesktop.h"
#include "rpc/FreshProcessFallback.h"
#include "router/HelperRouter.h"
#include "rpc/RequestLog.h"
#include "rpc/RpcServer.h"

namespace {

// How long the loop waits for a request before it takes in the accessibility events that
// applications sent meanwhile.
constexpr std::chrono::seconds kEventIntake{1};

// The parent reads the first two lines; the rest is for people.
constexpr char kUsage[] =
    "MirvaneMacHelper — macOS automation helper for Mirvane MCP\n"
    "Usage: MirvaneMacHelper serve\n"
    "       MirvaneMacHelper mcp\n"
    "       MirvaneMacHelper --version\n"
    "\n"
    "  serve       the helper's JSON-RPC 2.0 on standard input and output, one request per line\n"
    "              (also when no argument is given)\n"
    "  mcp         a Model Context Protocol server on standard input and output, for an agent's host\n"
    "  --verbose   one line per request on standard error: method, duration, outcome\n"
    "  --version   print the version and exit\n"
    "  -h, --help  print this text and exit\n";
constexpr char kAccepted[] = "expected serve, mcp, --verbose, --version or --help";
constexpr int kUsageError = 2;

// What the command line asks for.
struct Invocation {
  enum class Action { help, version, serve, mcp, usageError } action = Action::serve;
  bool verbose = false;
  std::string refused;  // the argument that made it a usage error
};

Invocation readCommandLine(int argc, char** argv) {
  Invocation invocation;
  // The help switches win wherever they stand, as the parent expects.
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      invocation.action = Invocation::Action::help;
      return invocation;
    }
  }
  bool version = false, protocolChosen = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--verbose") {
      invocation.verbose = true;
    } else if (argument == "--version") {
      version = true;
    } else if ((argument == "serve" || argument == "mcp") && !protocolChosen) {
      protocolChosen = true;
      invocation.action = argument == "mcp" ? Invocation::Action::mcp : Invocation::Action::serve;
    } else {
      // A mistyped word must not start a protocol its caller does not speak.
      invocation.action = Invocation::Action::usageError;
      invocation.refused = argument;
      return invocation;
    }
  }
  if (version) invocation.action = Invocation::Action::version;
  return invocation;
}

}  // namespace

int main(int argc, char** argv) {
  const Invocation invocation = readCommandLine(argc, argv);
  switch (invocation.action) {
    case Invocation::Action::help: std::fputs(kUsage, stderr); return 0;
    case Invocation::Action::version: std::printf("MirvaneMacHelper %s\n", mirvane::kHelperVersion); return 0;
    case Invocation::Action::usageError:
      std::fprintf(stderr, "MirvaneMacHelper: unknown argument '%s'; %s\n", invocation.refused.c_str(), kAccepted);
      return kUsageError;
    case Invocation::Action::serve:
    case Invocation::Action::mcp: break;
  }
  const bool mcp = invocation.action == Invocation::Action::mcp;
  // A parent that closed our standard output makes a write fail; the loop then ends quietly.
  signal(SIGPIPE, SIG_IGN);
  // Responses go to a private duplicate of standard output, and descriptor 1 then points at
  // standard error: library chatter, children and a file named /dev/stdout cannot split a response.
  int responses = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (responses >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
  else responses = STDOUT_FILENO;
  mirvane::endInputOnStopSignals(STDIN_FILENO);
  try {
    // A wlroots compositor offering the protocols the Wayland backend speaks gets it; any other
    // session (X, or GNOME and KDE through Xwayland) the X11 backend.
    std::optional<mirvane::linux_backend::WaylandDesktop> wayland;
    std::optional<mirvane::linux_backend::LinuxDesktop> x11;
    if (std::getenv("WAYLAND_DISPLAY") && mirvane::linux_backend::WaylandConnection::compositorOffersProtocols())
      wayland.emplace();
    else
      x11.emplace();
    const mirvane::Platform platform = wayland ? wayland->platform() : x11->platform();
    mirvane::HelperRouter helperRouter(platform, mcp ? mirvane::Audience::agent : mirvane::Audience::parent);
    // Requests that need an accessibility bus this process can no longer join go to a helper
    // started for them (see FreshProcessFallback).
    mirvane::FreshProcessFallback router(helperRouter, {"/proc/self/exe", "serve"});
    // With --verbose the helper's methods are traced, and in MCP mode the MCP requests too (a tool
    // call then shows as the method it ran, followed by its "tools/call").
    mirvane::RequestLog tracedRouter(router, STDERR_FILENO);
    mirvane::Dispatcher& helper = invocation.verbose ? static_cast<mirvane::Dispatcher&>(tracedRouter) : router;
    mirvane::Accessibility& accessibility = platform.accessibility;
    mirvane::IdleTask intake{kEventIntake, [&accessibility] { return accessibility.takesReports(); },
                             [&accessibility] { accessibility.takeInReports(); }};
    if (mcp) {
      mirvane::mcp::McpServer mcpFrontEnd(helper, platform.clock);
      mirvane::RequestLog tracedMcp(mcpFrontEnd, STDERR_FILENO);
      mirvane::Dispatcher& mcpDispatcher = invocation.verbose ? static_cast<mirvane::Dispatcher&>(tracedMcp) : mcpFrontEnd;
      mirvane::mcp::McpSession::serve(mcpDispatcher, STDIN_FILENO, responses, intake);
    } else {
      mirvane::RpcServer server(helper);
      server.setIdleTask(intake);
      server.runStdio(STDIN_FILENO, responses);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "helper failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
