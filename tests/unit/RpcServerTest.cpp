#include "rpc/RpcServer.h"

#include <gtest/gtest.h>

#include <cmath>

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
  EXPECT_THROW(RpcServer::encodeResult(nullptr, nested), std::domain_error);
}

TEST(RpcServerTest, EnvelopesCarryIdOnlyWhenGiven) {
  Json id = "e\u0301";
  EXPECT_EQ(Json::parse(RpcServer::encodeResult(&id, Json{{"k", "e\u0301"}})),
            Json::parse(R"({"jsonrpc":"2.0","result":{"k":"\u00e9"},"id":"e\u0301"})"));
  Json error = Json::parse(RpcServer::encodeError(nullptr, -32700, "Parse error", nullptr));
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
      R"({"method":"hello","id":1)" + std::string(400, '9') + "}",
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

}  // namespace
}  // namespace mirvane
