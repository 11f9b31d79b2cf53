#include "rpc/FreshProcessFallback.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "rpc/HelperError.h"

namespace mirvane {
namespace {

// This process: "local" answers here; "bus" fails as a process joined to a restarted bus does;
// "refused" fails for a reason a fresh process would share.
struct ThisProcess : Dispatcher {
  std::vector<std::string> calls;
  Json dispatch(const std::string& method, const Params&) override {
    calls.push_back(method);
    if (method == "bus") throw HelperError::failedInThisProcess("bus gone");
    if (method == "refused") throw HelperError::notFound("no such element");
    return Json{{"here", true}};
  }
};

// The fresh helper: answers "bus" with its pid and the params it got; with {"then": ...} it
// instead answers a permission error, a not-found error, the same failure as this process, or
// ends without a word.
const char kFreshHelper[] = R"PY(
import json, os, sys
for line in sys.stdin:
    request = json.loads(line)
    then = request["params"].get("then")
    answer = {"jsonrpc": "2.0", "id": request["id"]}
    if then == "die": sys.exit(0)
    if then == "permission":
        answer["error"] = {"code": 1001, "message": "grant it", "data": {"needsPermission": True, "stop": True,
                           "permission": "Accessibility", "message": "grant it", "howToFix": "switch it on"}}
    elif then == "notFound": answer["error"] = {"code": 1002, "message": "not there"}
    elif then == "same": answer["error"] = {"code": 1003, "message": "bus gone"}
    else: answer["result"] = {"pid": os.getpid(), "params": request["params"]}
    print(json.dumps(answer), flush=True)
)PY";

class FreshProcessFallbackTest : public ::testing::Test {
 protected:
  ThisProcess here;
  FreshProcessFallback fallback{here, {"/usr/bin/python3", "-c", kFreshHelper}};

  HelperError errorOf(const std::string& method, const Json& params) {
    try {
      fallback.dispatch(method, Params(params));
    } catch (const HelperError& e) {
      return e;
    }
    ADD_FAILURE() << method << " did not fail";
    return HelperError::failed("");
  }
};

TEST_F(FreshProcessFallbackTest, OnlyWhatThisProcessCannotAnswerGoesToOneFreshHelper) {
  EXPECT_EQ(fallback.dispatch("local", Params()), (Json{{"here", true}}));
  EXPECT_EQ(errorOf("refused", Json::object()).errorDescription(), "no such element") << "not sent on";
  const Json first = fallback.dispatch("bus", Params(Json{{"name", "Save"}, {"text", "é\n"}}));
  EXPECT_EQ(first["params"], (Json{{"name", "Save"}, {"text", "é\n"}})) << "the request goes as it came";
  const Json second = fallback.dispatch("bus", Params());
  EXPECT_EQ(second["pid"], first["pid"]) << "the fresh helper is kept for the requests after";
  EXPECT_NE(first["pid"].get<int>(), getpid());
  EXPECT_EQ(here.calls, (std::vector<std::string>{"local", "refused", "bus", "bus"})) << "this process is asked first";
}

TEST_F(FreshProcessFallbackTest, TheFreshHelpersErrorsComeBackAsItRaisedThem) {
  const HelperError permission = errorOf("bus", {{"then", "permission"}});
  EXPECT_EQ(permission.code(), 1001);
  EXPECT_EQ(permission.errorDescription(), "grant it");
  EXPECT_EQ(*permission.data(), (Json{{"needsPermission", true}, {"stop", true}, {"permission", "Accessibility"},
                                      {"message", "grant it"}, {"howToFix", "switch it on"}}));
  const HelperError missing = errorOf("bus", {{"then", "notFound"}});
  EXPECT_EQ(missing.code(), 1002);
  EXPECT_EQ(missing.errorDescription(), "not there");
}

TEST_F(FreshProcessFallbackTest, AFreshHelperThatEndsOrFailsTheSameWayIsStartedAgainOnce) {
  const int before = fallback.dispatch("bus", Params())["pid"].get<int>();
  // It ends without answering: a new one is asked, and it ends too.
  const HelperError ended = errorOf("bus", {{"then", "die"}});
  EXPECT_EQ(ended.code(), 1003);
  EXPECT_NE(ended.errorDescription().find("ended before it answered"), std::string::npos) << ended.errorDescription();
  const int after = fallback.dispatch("bus", Params())["pid"].get<int>();
  EXPECT_NE(after, before) << "a helper that ended is replaced";
  // The same failure from the fresh helper as from this one: a second is started, which fails so too.
  const HelperError same = errorOf("bus", {{"then", "same"}});
  EXPECT_EQ(same.errorDescription(), "bus gone");
  EXPECT_NE(fallback.dispatch("bus", Params())["pid"].get<int>(), after);
}

}  // namespace
}  // namespace mirvane
