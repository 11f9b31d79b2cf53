// The keeper of a browser's debugging pipe, with the test in the browser's place: two helpers at
// once get each their own answers under their own ids and every event, a helper that goes has its
// sessions detached, and the keeper ends with the browser.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "base/Json.h"
#include "platform/common/ChildProcess.h"
#include "platform/linux/browser/DevToolsClient.h"

namespace mirvane::linux_backend {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// NUL-ended messages on one descriptor, as the browser and the keeper exchange them.
class Framed {
 public:
  explicit Framed(int fd) : fd_(fd) {}
  void send(const Json& message) {
    std::string text = message.dump();
    text += '\0';
    ASSERT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  std::optional<Json> next(std::chrono::milliseconds wait = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
      if (auto end = pending_.find('\0'); end != std::string::npos) {
        Json message = Json::parse(pending_.substr(0, end));
        pending_.erase(0, end + 1);
        return message;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buffer[4096];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string pending_;
};

int connectTo(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  for (int i = 0; i < 200; ++i, std::this_thread::sleep_for(10ms))
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

class BrowserKeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mirvane-keeper-XXXXXX";
    folder_ = mkdtemp(pattern);
    socket_ = folder_ + "/devtools";
    int commands[2], answers[2];
    ASSERT_EQ(pipe2(commands, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(answers, O_CLOEXEC), 0);
    SpawnOptions options;
    options.descriptors = {{answers[0], 3}, {commands[1], 4}};
    keeper_ = RunningChild::start({MIRVANE_BROWSER_KEEPER_PATH, socket_}, options);
    ASSERT_TRUE(keeper_.has_value());
    close(answers[0]);
    close(commands[1]);
    fromKeeper_ = commands[0];
    toKeeper_ = answers[1];
  }
  void TearDown() override {
    if (toKeeper_ >= 0) close(toKeeper_);
    if (fromKeeper_ >= 0) close(fromKeeper_);
    // The keeper removes its socket as it ends with the browser's pipe; let it finish first so
    // the two removals do not race.
    if (keeper_ && !keeper_->wait(5s)) keeper_->signal(SIGKILL);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string folder_, socket_;
  std::optional<RunningChild> keeper_;
  int fromKeeper_ = -1, toKeeper_ = -1;  // the browser's side of the pipe
};

TEST_F(BrowserKeeperTest, RoutesAnswersByHelperAndEventsToAll) {
  const int first = connectTo(socket_), second = connectTo(socket_);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(fs::status(socket_).permissions() & fs::perms::others_all, fs::perms::none);
  Framed browser(fromKeeper_), browserOut(toKeeper_), a(first), b(second);

  // Both helpers number their commands from 1.
  a.send({{"id", 1}, {"method", "Target.attachToTarget"}, {"params", {{"targetId", "T"}}}});
  b.send({{"id", 1}, {"method", "Browser.getVersion"}, {"params", Json::object()}});
  auto got1 = browser.next(), got2 = browser.next();
  ASSERT_TRUE(got1 && got2);
  ASSERT_NE((*got1)["id"], (*got2)["id"]) << "the browser sees distinct ids";
  const Json& attach = (*got1)["method"] == "Target.attachToTarget" ? *got1 : *got2;
  const Json& version = (*got1)["method"] == "Target.attachToTarget" ? *got2 : *got1;
  // Answered in the opposite order, and one of them in a form with its id last.
  browserOut.send({{"id", version["id"]}, {"result", {{"product", "Chromium"}}}});
  const std::string idLast = R"({"result":{"sessionId":"S1"},"id":)" + attach["id"].dump() + "}" + '\0';
  ASSERT_EQ(write(toKeeper_, idLast.data(), idLast.size()), static_cast<ssize_t>(idLast.size()));
  browserOut.send({{"method", "Target.targetCreated"}, {"params", {{"targetInfo", {{"targetId", "U"}}}}}});

  auto answerB = b.next();
  ASSERT_TRUE(answerB);
  EXPECT_EQ((*answerB)["id"], 1);
  EXPECT_EQ((*answerB)["result"]["product"], "Chromium");
  auto answerA = a.next();
  ASSERT_TRUE(answerA);
  EXPECT_EQ((*answerA)["id"], 1);
  EXPECT_EQ((*answerA)["result"]["sessionId"], "S1");
  for (Framed* helper : {&a, &b}) {
    auto event = helper->next();
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["method"], "Target.targetCreated");
  }
  EXPECT_FALSE(b.next(200ms)) << "b got only its own answer and the event";

  // The first helper goes: the session it attached is detached, the other helper goes on.
  close(first);
  auto detach = browser.next();
  ASSERT_TRUE(detach);
  EXPECT_EQ((*detach)["method"], "Target.detachFromTarget");
  EXPECT_EQ((*detach)["params"]["sessionId"], "S1");
  browserOut.send({{"id", (*detach)["id"]}, {"result", Json::object()}});
  b.send({{"id", 2}, {"method", "Browser.getVersion"}, {"params", Json::object()}});
  auto again = browser.next();
  ASSERT_TRUE(again);
  browserOut.send({{"id", (*again)["id"]}, {"result", Json::object()}});
  auto answer2 = b.next();
  ASSERT_TRUE(answer2);
  EXPECT_EQ((*answer2)["id"], 2) << "the detach's answer went to nobody";
  close(second);

  // The browser quits: the keeper ends and takes its socket along.
  close(toKeeper_);
  toKeeper_ = -1;
  EXPECT_EQ(keeper_->wait(5s), 0);
  EXPECT_FALSE(fs::exists(socket_));
}

// The helper's own client speaks to the keeper as to the browser.
TEST_F(BrowserKeeperTest, TheHelpersClientCallsThroughIt) {
  std::thread browser([this] {
    Framed in(fromKeeper_), out(toKeeper_);
    if (auto command = in.next()) out.send({{"id", (*command)["id"]}, {"result", {{"product", "Chromium"}}}});
  });
  std::optional<Json> version;
  for (int i = 0; i < 100 && !version; ++i) {
    try {
      version = DevToolsSocket(KeeperAddress{socket_}, 1s, nullptr)
                    .call("Browser.getVersion", Json::object(), std::nullopt, 5s);
    } catch (const DevToolsError& e) {
      ASSERT_EQ(e.kind, DevToolsError::Kind::unreachable) << e.what();  // not listening yet
      std::this_thread::sleep_for(20ms);
    }
  }
  browser.join();
  ASSERT_TRUE(version);
  EXPECT_EQ((*version)["product"], "Chromium");
}

}  // namespace
}  // namespace mirvane::linux_backend
