// The --verbose trace around a dispatcher: what passes through is untouched, and each request
// leaves one line.
#include "rpc/RequestLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <regex>

#include "rpc/HelperError.h"

namespace mirvane {
namespace {

class ScriptedDispatcher final : public Dispatcher {
 public:
  std::function<Json()> next;
  Json dispatch(const std::string&, const Params&) override { return next(); }
  bool answersNotifications() const override { return false; }
};

TEST(RequestLogTest, EachRequestLeavesOneLineAndItsOutcomePassesThrough) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ScriptedDispatcher inner;
  RequestLog log(inner, fds[1]);
  EXPECT_FALSE(log.answersNotifications());

  inner.next = [] { return Json{{"ok", true}}; };
  EXPECT_EQ(log.dispatch("mouse.move", Params(Json::object())), (Json{{"ok", true}}));
  inner.next = []() -> Json { throw HelperError::notFound("Window not found\nanywhere"); };
  try {
    log.dispatch("window.get", Params(Json::object()));
    ADD_FAILURE() << "the error is the caller's to answer";
  } catch (const HelperError& e) {
    EXPECT_EQ(e.code(), 1002);
  }
  inner.next = []() -> Json { throw std::runtime_error("boom"); };
  EXPECT_THROW(log.dispatch("capture.screen", Params(Json::object())), std::runtime_error);
  close(fds[1]);

  std::string trace;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) trace.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  EXPECT_TRUE(std::regex_match(trace, std::regex("mirvane: mouse\\.move [0-9]+\\.[0-9] ms ok\n"
                                                 "mirvane: window\\.get [0-9]+\\.[0-9] ms error 1002 Window not found anywhere\n"
                                                 "mirvane: capture\\.screen [0-9]+\\.[0-9] ms error -32000 boom\n")))
      << trace;
}

}  // namespace
}  // namespace mirvane
