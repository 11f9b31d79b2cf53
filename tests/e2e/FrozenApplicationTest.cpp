// A GTK application that stops answering (SIGSTOP) costs a request one call time-out, not one per
// element: each request that reads it answers within a few seconds, and once the application
// runs again the next request reads it whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <string>

#include "e2e/HelperProcess.h"
#include "e2e/VirtualDesktop.h"
#include "e2e/Waiting.h"

namespace mirvane::e2e {
namespace {

using namespace std::chrono_literals;

// One call time-out is 1.5 s; three of them would be 4.5 s, and what a request cost before was
// ten (15 s). The bound leaves room for a loaded machine.
constexpr auto kOneTimeOutBound = 4500ms;

TEST(FrozenApplication, EachRequestWaitsOnceAndTheThawedApplicationIsReadAgain) {
  auto& desktop = VirtualDesktop::shared();
  std::string log = "/tmp/frozen_fixture_" + std::to_string(getpid()) + ".log";
  unlink(log.c_str());
  ChildGuard fixture = desktop.launch({MIRVANE_FIXTURES_BIN_DIR "/ax_fixture", "--log", log, "--title", "Frozen Fixture"});
  HelperProcess helper({"serve"}, desktop.environment());
  const int pid = fixture.pid();
  const Json everything = {{"pid", pid}, {"maxResults", 200}};
  ASSERT_TRUE(eventually([&] { return readFile(log).find("ready") != std::string::npos; }));
  ASSERT_TRUE(eventually([&] {
    auto r = helper.call("ax.find", {{"pid", pid}, {"name", "Save"}, {"matchMode", "exact"}});
    return r.contains("result") && r["result"]["elements"].size() == 1;
  }));
  Json before = helper.call("ax.list", everything);
  ASSERT_TRUE(before.contains("result")) << before.dump();
  const auto total = before["result"]["total"].get<int>();
  ASSERT_GT(total, 10);

  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  struct Request {
    const char* method;
    Json params;
  };
  const Request requests[] = {
      {"ax.list", everything},
      {"ax.find", {{"pid", pid}, {"name", "Save"}}},
      {"ax.click", {{"pid", pid}, {"name", "Save"}, {"matchMode", "exact"}}},
      {"ax.type", {{"pid", pid}, {"controlType", "textfield"}, {"index", 0}, {"text", "cold"}}},
      {"observation.snapshot", Json::object()},
      {"window.list", Json::object()},
  };
  for (const auto& r : requests) {
    SCOPED_TRACE(r.method);
    auto start = std::chrono::steady_clock::now();
    Json answer = helper.call(r.method, r.params, 30s);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, kOneTimeOutBound) << answer.dump();
    // An element search says the application did not answer instead of "no such element".
    if (std::string(r.method).rfind("ax.", 0) == 0) {
      EXPECT_NE(answer.value("error", Json::object()).value("message", "").find("did not answer"), std::string::npos)
          << answer.dump();
    } else {
      EXPECT_TRUE(answer.contains("result")) << answer.dump();
    }
  }

  ASSERT_EQ(kill(pid, SIGCONT), 0);
  Json after = helper.call("ax.list", everything, 30s);
  ASSERT_TRUE(after.contains("result")) << after.dump();
  EXPECT_EQ(after["result"]["total"], total);
  // Neither the press nor the text was left waiting for the application to wake up.
  EXPECT_EQ(readFile(log).find("pressed"), std::string::npos) << readFile(log);
  EXPECT_EQ(readFile(log).find("changed"), std::string::npos) << readFile(log);
  unlink(log.c_str());
}

}  // namespace
}  // namespace mirvane::e2e
