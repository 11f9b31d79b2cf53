// The command line of the real binary: help, version, usage errors, the two protocols and the
// request trace of --verbose.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "base/Version.h"
#include "e2e/HelperProcess.h"

namespace mirvane::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kUsageHead[] = "MirvaneMacHelper — macOS automation helper for Mirvane MCP\nUsage: MirvaneMacHelper serve\n";
const Json kHello = Json::parse(R"({"protocolVersion":1,"name":"MirvaneMacHelper","platform":"macos"})");

std::map<std::string, std::string> noDisplay() { return {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}; }

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CommandLineTest, HelpStartsWithTheParentsTwoLinesAndNamesEveryWord) {
  for (auto args : std::vector<std::vector<std::string>>{{"--help"}, {"serve", "-h"}, {"-h", "serve"}, {"mcpp", "-h"}}) {
    SCOPED_TRACE(args.front());
    HelperProcess helper(args, noDisplay());
    EXPECT_EQ(helper.waitExit(), 0);
    const std::string usage = helper.readAllStderr();
    EXPECT_EQ(usage.rfind(kUsageHead, 0), 0u) << usage;
    for (const char* word : {"  serve ", "  mcp ", "--verbose", "--version"})
      EXPECT_NE(usage.find(word), std::string::npos) << word;
    EXPECT_EQ(helper.readLine(200ms), std::nullopt) << "nothing on standard output";
  }
}

TEST(CommandLineTest, VersionPrintsTheProjectVersion) {
  HelperProcess helper({"--version"}, noDisplay());
  EXPECT_EQ(helper.readLine(), std::string("MirvaneMacHelper ") + kHelperVersion);
  EXPECT_EQ(helper.waitExit(), 0);
  EXPECT_EQ(helper.readAllStderr(), "");
}

TEST(CommandLineTest, AnUnknownArgumentIsAUsageErrorNotAProtocol) {
  for (auto args : std::vector<std::vector<std::string>>{{"mcpp"}, {"--versoin"}, {"serve", "extra"}, {"serve", "mcp"}}) {
    SCOPED_TRACE(args.back());
    HelperProcess helper(args, noDisplay());
    EXPECT_EQ(helper.waitExit(), 2);
    const auto lines = linesOf(helper.readAllStderr());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("'" + args.back() + "'"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("serve, mcp"), std::string::npos) << lines[0];
    EXPECT_EQ(helper.readLine(200ms), std::nullopt);
  }
}

TEST(CommandLineTest, ServeIsTheDefaultAndMcpSpeaksMcp) {
  for (auto args : std::vector<std::vector<std::string>>{{}, {"serve"}}) {
    HelperProcess helper(args, noDisplay());
    EXPECT_EQ(helper.call("hello")["result"], kHello);
    helper.closeInput();
    EXPECT_EQ(helper.waitExit(), 0);
  }
  HelperProcess mcp({"mcp"}, noDisplay());
  Json initialized = mcp.call("initialize", {{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()},
                                             {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
  EXPECT_EQ(initialized["result"]["serverInfo"]["version"], kHelperVersion);
  EXPECT_EQ(mcp.call("hello")["error"]["code"], -32601) << "MCP mode does not serve the helper's own methods";
  mcp.closeInput();
  EXPECT_EQ(mcp.waitExit(), 0);
}

TEST(CommandLineTest, VerboseTracesEachRequestOnStandardErrorOnly) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, Json>> requests;
    std::vector<std::string> expected;  // patterns of the trace lines, in order
  } cases[] = {
      {{"serve", "--verbose"},
       {{"hello", Json::object()}, {"nope", Json::object()}, {"keyboard.press", Json::object()}},
       {"hello [0-9]+\\.[0-9] ms ok", "nope [0-9]+\\.[0-9] ms error -32601 Method not found: nope",
        "keyboard.press [0-9]+\\.[0-9] ms error -32602 .*"}},
      {{"--verbose", "mcp"},
       {{"initialize", {{"protocolVersion", "2025-06-18"}}},
        {"tools/call", {{"name", "clipboard_set_text"}, {"arguments", Json::object()}}}},
       {"initialize [0-9]+\\.[0-9] ms ok", "tools/call [0-9]+\\.[0-9] ms ok"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    HelperProcess helper(c.args, noDisplay());
    for (const auto& [method, params] : c.requests) {
      Json answer = helper.call(method, params);
      EXPECT_EQ(answer["jsonrpc"], "2.0") << "standard output holds only answers";
    }
    helper.closeInput();
    EXPECT_EQ(helper.waitExit(), 0);
    EXPECT_EQ(helper.readLine(200ms), std::nullopt);
    const std::string trace = helper.readAllStderr();
    const auto lines = linesOf(trace);
    ASSERT_EQ(lines.size(), c.expected.size()) << trace;
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_TRUE(std::regex_match(lines[i], std::regex("mirvane: " + c.expected[i]))) << lines[i];
  }
}

}  // namespace
}  // namespace mirvane::e2e
