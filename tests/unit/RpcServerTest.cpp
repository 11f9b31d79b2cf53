#include "rpc/RpcServer.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/FakeDesktop.h"
#include "router/HelperRouter.h"

namespace mirvane {
namespace {

TEST(RpcServerTest, NormalizeComposesKeysAndValuesAtAnyDepth) {
  Json decomposed = Json::parse(R"({"tit\u0065\u0301le": [{"deep": [["e\u0301"]]}], "n": 1.5, "b": null})");
  Json expected = Json::parse(R"({"tit\u00e9le": [{"deep": [["\u00e9"]]}], "n": 1.5, "b": null})");
  EXPECT_EQ(RpcServer::normalize(decomposed), expected);
}

TEST(RpcServerTest, NonFiniteNumberInResultIsRefused) {
  Json result = {{"ratio", std::nan("")}};
  EXPECT_THROW(RpcServer::normalize(result), std::domain_error);
  Json nested = {{"a", Json::array({1, INFINITY})}};
  EXPECT_THROW(RpcServer::encodeResult(std::nullopt, nested), std::domain_error);
}

TEST(RpcServerTest, EnvelopesCarryIdOnlyWhenGiven) {
  EXPECT_EQ(Json::parse(RpcServer::encodeResult(R"("e\u0301")", Json{{"k", "e\u0301"}})),
            Json::parse(R"({"jsonrpc":"2.0","result":{"k":"\u00e9"},"id":"e\u0301"})"));
  Json error = Json::parse(RpcServer::encodeError(std::nullopt, -32700, "Parse error", nullptr));
  EXPECT_FALSE(error.contains("id"));
  EXPECT_EQ(error["error"], Json::parse(R"({"code":-32700,"message":"Parse error"})"));
}

TEST(RpcServerTest, HostileLinesAreAnsweredWithParseError) {
  fake::FakeDesktop desktop;
  HelperRouter router(desktop.platform());
  RpcServer server(router);
  const std::string cases[] = {
      std::string(100000, '[') + std::string(100000, ']'),
      R"({"method":"hello","id":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
      R"({"method":"hello","id":"\ud800"})",
      R"({"method":"hello","id":"\udc00\ud800"})",
      R"({"method":"hello")",
  };
  for (const auto& line : cases) {
    SCOPED_TRACE(line.substr(0, 40));
    auto response = server.handleLine(line);
    ASSERT_TRUE(response);
    EXPECT_EQ(Json::parse(*response)["error"]["message"], "Parse error");
  }
}

// The id goes back as its text was sent: numbers no double holds, exponents, escapes, a name
// written with escapes, the last of two ids (as the parser keeps it).
TEST(RpcServerTest, IdIsEchoedAsItsText) {
  fake::FakeDesktop desktop;
  HelperRouter router(desktop.platform());
  RpcServer server(router);
  struct Case {
    std::string request;
    std::string idText;
  };
  const Case cases[] = {
      {R"({"method":"hello","id":123456789012345678901234567890})", "123456789012345678901234567890"},
      {R"({"method":"hello","id":1e400})", "1e400"},
      {R"({"method":"hello","id":-0.10E+02})", "-0.10E+02"},
      {R"({"method":"hello","id":1)" + std::string(400, '9') + "}", "1" + std::string(400, '9')},
      {R"({"method":"hello", "id" :  "a\u00e9\"}" , "params":{}})", R"("a\u00e9\"}")"},
      {R"({"params":{"id":5},"\u0069d":7,"method":"hello"})", "7"},
      {R"({"id":1,"method":"hello","id":"second"})", R"("second")"},
      {R"({"method":"hello","id":null})", "null"},
      {R"({"method":"nope","id":18446744073709551616})", "18446744073709551616"},
      {R"({"method":"mouse.move","params":{"x":1e400,"y":1},"id":42})", "42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 60));
    auto response = server.handleLine(c.request);
    ASSERT_TRUE(response);
    const std::string tail = ",\"id\":" + c.idText + "}";
    ASSERT_GE(response->size(), tail.size());
    EXPECT_EQ(response->substr(response->size() - tail.size()), tail) << *response;
    EXPECT_EQ(response->rfind(R"({"jsonrpc":"2.0",)", 0), 0u) << *response;
  }
  Json tooLarge = Json::parse(*server.handleLine(R"({"method":"mouse.move","params":{"x":1e400,"y":1},"id":42})"));
  EXPECT_EQ(tooLarge["error"]["code"], -32602) << tooLarge.dump();
  Json withoutId = Json::parse(*server.handleLine(R"({"method":"mouse.move","params":{"x":1e400,"y":1}})"));
  EXPECT_EQ(withoutId["error"]["code"], -32602);
  EXPECT_FALSE(withoutId.contains("id"));
}

// A server on the fake desktop serving a pipe: `send` writes the one request and ends the input,
// `serve` runs the loop to its end and returns the answer.
class IdleServing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
  }
  void send(int id) {
    const std::string request =
        R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"mouse.getPosition"})" + "\n";
    EXPECT_EQ(write(in[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
    close(in[1]);
  }
  Json serve() {
    server.runStdio(in[0], out[1]);
    close(out[1]);
    std::string answer(4096, '\0');
    answer.resize(static_cast<size_t>(read(out[0], answer.data(), answer.size())));
    close(in[0]);
    close(out[0]);
    return Json::parse(answer);
  }

  fake::FakeDesktop desktop;
  HelperRouter router{desktop.platform()};
  RpcServer server{router};
  int in[2], out[2];
};

// While no request comes, the loop runs its idle task; a request that arrives later is still
// read whole and answered. The task itself sends the request, so nothing here waits on a clock.
TEST_F(IdleServing, IdleTaskRunsWhileWaitingAndRequestsStillArrive) {
  int idleRuns = 0;
  server.setIdleTask({std::chrono::milliseconds(1), [] { return true; }, [&] {
                        if (++idleRuns == 3) send(7);
                      }});
  Json response = serve();
  EXPECT_EQ(idleRuns, 3);
  EXPECT_EQ(response["id"], 7);
  EXPECT_TRUE(response.contains("result")) << response;
}

// With nothing to do between requests the loop sleeps in its read: the idle work never runs, however
// long the wait for the next request.
TEST_F(IdleServing, UnwantedIdleTaskNeverRunsWhileWaiting) {
  int asked = 0, idleRuns = 0;
  server.setIdleTask({std::chrono::milliseconds(1), [&] { return ++asked, false; }, [&] { ++idleRuns; }});
  // Many idle periods pass before the request comes.
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    send(8);
  });
  Json response = serve();
  late.join();
  EXPECT_GE(asked, 1);
  EXPECT_EQ(idleRuns, 0);
  EXPECT_EQ(response["id"], 8) << response;
}

// The parent may give what follows a request to another reader, so the next request must still be
// in the pipe while the current one is carried out (written in one piece with it, ahead of time).
TEST(RpcServerTest, NextRequestStaysInThePipeUntilTheCurrentOneIsAnswered) {
  struct PipeProbe : Dispatcher {
    int input = -1;
    std::vector<int> unread;
    Json dispatch(const std::string&, const Params&) override {
      int n = -1;
      ioctl(input, FIONREAD, &n);
      unread.push_back(n);
      return Json{{"ok", true}};
    }
  };
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  PipeProbe probe;
  probe.input = in[0];
  RpcServer server(probe);
  const std::string first = R"({"method":"probe","id":1})" "\n", second = R"({"method":"probe","id":2})" "\n";
  const std::string both = first + second;
  ASSERT_EQ(write(in[1], both.data(), both.size()), static_cast<ssize_t>(both.size()));
  close(in[1]);
  server.runStdio(in[0], out[1]);
  close(out[1]);
  EXPECT_EQ(probe.unread, (std::vector<int>{static_cast<int>(second.size()), 0}));
  std::string answers(4096, '\0');
  answers.resize(static_cast<size_t>(read(out[0], answers.data(), answers.size())));
  EXPECT_EQ(answers, R"({"jsonrpc":"2.0","result":{"ok":true},"id":1})" "\n" R"({"jsonrpc":"2.0","result":{"ok":true},"id":2})" "\n");
  close(in[0]);
  close(out[0]);
}

// A long line's text reaches the method as the parser reads it (escapes undone), and the id goes
// back as it was written, though the text was taken out of the line in place.
TEST(RpcServerTest, LongLineReachesTheMethodWholeAndItsIdAsWritten) {
  struct Recorder : Dispatcher {
    Json params;
    Json dispatch(const std::string&, const Params& p) override {
      params = p.object();
      return Json{{"ok", true}};
    }
  };
  std::string text;
  for (int i = 0; text.size() < (size_t{3} << 20); ++i) text += "line " + std::to_string(i) + R"( \"é\" \u4e2d\n)";
  const std::string request =
      R"({"jsonrpc":"2.0","id":"\u00e9-1","method":"clipboard.setText","params":{"text":")" + text + R"("}})";
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  std::thread writer([&] {  // the line is longer than the pipe holds
    const std::string bytes = request + "\n";
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = write(in[1], bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(in[1]);
  });
  Recorder recorder;
  RpcServer server(recorder);
  server.runStdio(in[0], out[1]);
  writer.join();
  close(out[1]);
  EXPECT_TRUE(recorder.params == Json::parse(request)["params"]) << "the text arrived changed";
  std::string answer(4096, '\0');
  answer.resize(static_cast<size_t>(read(out[0], answer.data(), answer.size())));
  EXPECT_EQ(answer, R"({"jsonrpc":"2.0","result":{"ok":true},"id":"\u00e9-1"})" "\n");
  close(in[0]);
  close(out[0]);
}

}  // namespace
}  // namespace mirvane
