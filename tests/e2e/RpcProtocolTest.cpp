// The JSON-RPC contract, black-box: the real binary over pipes, no desktop needed.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "e2e/HelperProcess.h"

namespace mirvane::e2e {
namespace {

using namespace std::chrono_literals;

const Json kHello = Json::parse(R"({"protocolVersion":1,"name":"MirvaneMacHelper","platform":"macos"})");

// Without a display: the helper must serve everything that needs no desktop.
std::map<std::string, std::string> noDisplay() { return {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}; }

TEST(RpcProtocolTest, ThreeLinesWithBlankAndNoFinalLineFeed) {
  HelperProcess helper({"serve"}, noDisplay());
  helper.writeRaw("{\"method\":\"hello\",\"id\":1}\n\n  \t\r\n{\"method\":\"hello\",\"id\":\"b\"}");
  helper.closeInput();
  auto first = helper.readLine();
  auto second = helper.readLine();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(Json::parse(*first)["id"], 1);
  EXPECT_EQ(Json::parse(*second)["id"], "b");
  EXPECT_EQ(helper.readLine(500ms), std::nullopt);
  EXPECT_EQ(helper.waitExit(), 0);
}

struct LineCase {
  const char* name;
  std::string line;
  std::string expected;  // the whole response envelope, or "" for no response
};

TEST(RpcProtocolTest, LinesAndTheirEnvelopes) {
  const std::string hello = kHello.dump();
  const LineCase cases[] = {
      {"crlf", "{\"method\":\"hello\",\"id\":5}\r", R"({"jsonrpc":"2.0","result":)" + hello + R"(,"id":5})"},
      {"absent id", R"({"method":"hello"})", R"({"jsonrpc":"2.0","result":)" + hello + "}"},
      {"null id", R"({"method":"hello","id":null})", R"({"jsonrpc":"2.0","result":)" + hello + R"(,"id":null})"},
      {"structured id", R"({"method":"hello","id":[1,{"a":2}]})",
       R"({"jsonrpc":"2.0","result":)" + hello + R"(,"id":[1,{"a":2}]})"},
      {"batch", R"([{"method":"hello","id":1}])", R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})"},
      {"not json", "hello", R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})"},
      {"no method", R"({"id":7})", R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request"},"id":7})"},
      {"method not string", R"({"id":7,"method":3})",
       R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request"},"id":7})"},
      {"params array", R"({"method":"hello","id":2,"params":[1,2]})",
       R"({"jsonrpc":"2.0","result":)" + hello + R"(,"id":2})"},
      {"unknown method", R"({"method":"nope","id":8})",
       R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found: nope"},"id":8})"},
      {"case differs", R"({"method":"Hello","id":9})",
       R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found: Hello"},"id":9})"},
      {"decomposed method and id", "{\"method\":\"caf\u0065\u0301\",\"id\":\"e\u0301\"}",
       "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":-32601,\"message\":\"Method not found: caf\u00e9\"},\"id\":\"e\u0301\"}"},
      {"other members ignored", R"({"jsonrpc":"1.0","method":"hello","id":3,"extra":true})",
       R"({"jsonrpc":"2.0","result":)" + hello + R"(,"id":3})"},
      {"id beyond a double", R"({"method":"hello","id":1)" + std::string(400, '7') + "}",
       R"({"jsonrpc":"2.0","result":)" + hello + R"(,"id":1)" + std::string(400, '7') + "}"},
      {"id beyond 64 bits", R"({"method":"hello","id":123456789012345678901234567890})",
       R"({"jsonrpc":"2.0","result":)" + hello + R"(,"id":123456789012345678901234567890})"},
      {"lone surrogate", R"({"method":"hello","id":"\udc01"})",
       R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})"},
  };
  HelperProcess helper({"serve"}, noDisplay());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    helper.writeRaw(c.line + "\n");
    auto line = helper.readLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, c.expected) << "the envelope as written, its id as sent";
    EXPECT_EQ(line->find('\n'), std::string::npos);
  }
}

TEST(RpcProtocolTest, ShutdownIsNotAnsweredAndServingGoesOn) {
  HelperProcess helper({"serve"}, noDisplay());
  helper.writeRaw("{\"method\":\"shutdown\",\"id\":3}\n{\"method\":\"hello\",\"id\":4}\n");
  auto line = helper.readLine();
  ASSERT_TRUE(line);
  EXPECT_EQ(Json::parse(*line)["id"], 4);
}

TEST(RpcProtocolTest, InvalidUtf8EndsTheLoopQuietly) {
  HelperProcess helper({"serve"}, noDisplay());
  helper.writeRaw("{\"method\":\"hello\",\"id\":1}\n\xff\n{\"method\":\"hello\",\"id\":2}\n");
  auto first = helper.readLine();
  ASSERT_TRUE(first);
  EXPECT_EQ(Json::parse(*first)["id"], 1);
  EXPECT_EQ(helper.readLine(500ms), std::nullopt);
  EXPECT_EQ(helper.waitExit(), 0);
}

TEST(RpcProtocolTest, HostileLinesAreAnsweredAndServingGoesOn) {
  HelperProcess helper({"serve"}, noDisplay());
  helper.call("hello");
  long idleKb = helper.residentKb();
  const std::string hostile[] = {
      std::string(100000, '[') + std::string(100000, ']'),
      R"({"method":"hello","id":)" + std::string(100000, '{') + "}",
      R"({"method":"hello","id":")" + std::string(8 * 1024 * 1024, 'x') + "\"",  // 8 MB, unterminated (bench/hostile_lines.sh sends 50 MB)
  };
  for (const auto& line : hostile) {
    helper.writeRaw(line + "\n");
    auto answer = helper.readLine(60s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(Json::parse(*answer)["error"]["message"], "Parse error");
  }
  EXPECT_EQ(helper.call("hello")["result"], kHello);
  // The long line's buffer is given back once it has been answered.
  EXPECT_LT(helper.residentKb(), idleKb + 4096);
}

// A line past the documented bound is answered with an error and skipped; one that needs more
// memory than the process may have is answered so too; the next request is served either way.
TEST(RpcProtocolTest, LongLinesAreBoundedAndMemoryShortageIsAnswered) {
  HelperProcess helper({"serve"}, noDisplay());
  ASSERT_EQ(helper.call("hello")["result"], kHello);
  const std::string padded = R"({"jsonrpc":"2.0","method":"hello","id":7,"params":{"pad":")";
  helper.writeRaw(padded + std::string((size_t{64} << 20) - padded.size() + 1, 'x') + "\n");
  auto tooLong = helper.readLine(60s);
  ASSERT_TRUE(tooLong);
  EXPECT_EQ(Json::parse(*tooLong)["error"]["message"],
            "The request line is longer than 64 MiB, the most one request may hold; it was skipped");
  EXPECT_EQ(helper.call("hello")["result"], kHello);

  // Room for the line itself but not for parsing it as well.
  std::ifstream status("/proc/" + std::to_string(helper.pid()) + "/status");
  long vmKb = 0;
  for (std::string field; status >> field;)
    if (field == "VmSize:") status >> vmKb;
  const std::string limit = std::to_string((vmKb << 10) + (long{100} << 20));
  ASSERT_EQ(system(("prlimit --pid " + std::to_string(helper.pid()) + " --as=" + limit).c_str()), 0);
  helper.writeRaw(padded + std::string(size_t{60} << 20, 'x') + "\"}}\n");
  auto shortage = helper.readLine(60s);
  ASSERT_TRUE(shortage) << "the request is answered";
  EXPECT_EQ(Json::parse(*shortage)["error"]["message"], "Not enough memory for this request; it was not carried out");
  EXPECT_EQ(helper.call("hello")["result"], kHello);
  EXPECT_EQ(helper.waitExit(0ms), -1);
}

TEST(RpcProtocolTest, ClosedOutputEndsTheProcessQuietly) {
  HelperProcess helper({"serve"}, noDisplay());
  // Nobody reads our answers any more: the helper must end, not spin or die of a signal.
  helper.closeOutputForTest();
  helper.writeRaw("{\"method\":\"hello\",\"id\":1}\n");
  EXPECT_EQ(helper.waitExit(5s), 0);
}

}  // namespace
}  // namespace mirvane::e2e
